#pragma once
// Showing a file in the desktop's file manager.

#include <QString>

namespace FileManager {

// Asks the file manager (org.freedesktop.FileManager1.ShowItems on the
// session bus) to show path selected; when no file manager answers, opens the
// folder that holds it instead. Returns at once.
void revealItem(const QString& path);

} // namespace FileManager
