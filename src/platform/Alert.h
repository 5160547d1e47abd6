#pragma once
// What every alert of the application shares: a width that fits its title
// on a window manager's title bar and keeps its texts in readable lines, and
// the destructive style of a button.

class QMessageBox;
class QPushButton;

namespace Alert {

// Widens the box so its title is not cut short beside the window manager's
// buttons and its informative text wraps at a readable width. Call once its
// title and texts are set, before it is shown.
void sizeToTexts(QMessageBox* box);

// Draws the button as destructive: its label in the system red.
void setDestructive(QPushButton* button);

} // namespace Alert
