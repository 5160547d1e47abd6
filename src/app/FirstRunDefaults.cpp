/*
 * Keeps the built-in defaults as property-list text and writes them into a defaults store. apply
 * parses the text on every call, accepts only a dictionary root, and sets only keys that have no
 * value yet. applyOnFirstLaunch wraps this with the "app.hasLaunched" flag, which it sets after
 * seeding, so later calls do nothing.
 */
#include "app/FirstRunDefaults.h"

#include "platform/PlistFile.h"
#include "platform/UserDefaults.h"

namespace {

// Each value's element type decides the stored type, for example <real>900.0</real> rather than
// <integer> for anthropic.interval, so an edit here should keep each key's element kind.
const char kDefaultsPlist[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>anthropic.interval</key>
	<real>900.0</real>
	<key>app.showDock</key>
	<false/>
	<key>codex.interval</key>
	<real>900.0</real>
	<key>combined.enabled</key>
	<array>
		<string>network</string>
		<string>memory</string>
		<string>gpu</string>
		<string>cpu</string>
	</array>
	<key>combined.order</key>
	<array>
		<string>memory</string>
		<string>gpu</string>
		<string>cpu</string>
		<string>network</string>
	</array>
	<key>combined.spacing</key>
	<real>5.0</real>
	<key>cpu.color</key>
	<string>#00B5FF98</string>
	<key>cpu.ecore</key>
	<string>#00C77B97</string>
	<key>cpu.interval</key>
	<real>0.25</real>
	<key>cpu.label</key>
	<string>CPU</string>
	<key>cpu.showGraph</key>
	<false/>
	<key>cpu.showPerCore</key>
	<true/>
	<key>cpu.showPerCoreBars</key>
	<true/>
	<key>cpu.showSingle</key>
	<false/>
	<key>cpu.showSingleBar</key>
	<false/>
	<key>cpu.splitCores</key>
	<true/>
	<key>global.bg</key>
	<string>#FFFFFF18</string>
	<key>global.fg</key>
	<string>#00A4C89C</string>
	<key>global.labelSize</key>
	<real>5.0</real>
	<key>global.mono</key>
	<false/>
	<key>global.text</key>
	<string>#FFFFFFFF</string>
	<key>gpu.interval</key>
	<real>0.25</real>
	<key>gpu.label</key>
	<string>GPU</string>
	<key>mem.color</key>
	<string>#EE312B9B</string>
	<key>mem.fg</key>
	<string>#BC4D1EA7</string>
	<key>mem.interval</key>
	<real>5.0</real>
	<key>mem.label</key>
	<string>MEM</string>
	<key>module.anthropic.enabled</key>
	<false/>
	<key>module.claude_usage.enabled</key>
	<false/>
	<key>module.codex.enabled</key>
	<false/>
	<key>module.combined.enabled</key>
	<false/>
	<key>module.cpu.enabled</key>
	<true/>
	<key>module.gpu.enabled</key>
	<true/>
	<key>module.memory.enabled</key>
	<true/>
	<key>module.network.enabled</key>
	<true/>
	<key>net.displayMode</key>
	<string>opposing</string>
	<key>net.displayStyle</key>
	<string>bars</string>
	<key>net.downColor</key>
	<string>#E7BD00FF</string>
	<key>net.fg</key>
	<string>#00A4C89C</string>
	<key>net.interfaceMode</key>
	<string>automatic</string>
	<key>net.label</key>
	<string></string>
	<key>net.monochrome</key>
	<false/>
	<key>net.showNumbers</key>
	<true/>
	<key>net.upColor</key>
	<string>#C25023FF</string>
	<key>net.updateInterval</key>
	<real>1.0</real>
</dict>
</plist>
)";

} // namespace

QByteArray FirstRunDefaults::plistText()
{
    // Copies the literal up to its terminating null into a new byte array.
    return QByteArray(kDefaultsPlist);
}

void FirstRunDefaults::apply()
{
    apply(UserDefaults::standard());
}

void FirstRunDefaults::apply(UserDefaults& defaults)
{
    // A parse failure gives no value; both that and a root that is not a dictionary end the call
    // before anything is written.
    const std::optional<QVariant> root = PlistFile::parse(plistText());
    if (!root || root->typeId() != QMetaType::QVariantMap)
        return;
    const QVariantMap table = root->toMap();
    for (auto it = table.cbegin(); it != table.cend(); ++it)
        if (!defaults.object(it.key()).isValid())
            defaults.set(it.key(), it.value());
}

bool FirstRunDefaults::applyOnFirstLaunch(UserDefaults& defaults)
{
    if (defaults.boolValue(QStringLiteral("app.hasLaunched")))
        return false;
    apply(defaults);
    // The flag is written after the defaults, so it is only set once they have been applied.
    defaults.set(QStringLiteral("app.hasLaunched"), true);
    return true;
}
