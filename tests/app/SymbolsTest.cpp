// Every symbol name the code asks for resolves to something that draws: the
// names are read from the sources under src/ when the test runs, so modules
// added later are checked too. A name counts as a symbol where it is handed
// to a function parameter, assigned to a variable or member, or written in a
// table column whose name says "symbol" or "systemImage" (Symbols::icon's own
// parameter included).

#include "TestSupport.h"
#include "platform/Symbols.h"
#include "app/SettingsCatalog.h"

#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QRegularExpression>
#include <QSet>
#include <QSvgRenderer>
#include <gtest/gtest.h>

namespace {

const QRegularExpression symbolShape(QStringLiteral("^[a-z][a-z0-9]*(\\.[a-z0-9]+)*$"));
const QRegularExpression symbolWord(QStringLiteral("symbol|systemimage"), QRegularExpression::CaseInsensitiveOption);

// The top-level comma-separated parts between the bracket at `open` and its
// partner; `end` is set past the closing bracket.
QStringList splitArguments(const QString& text, qsizetype open, qsizetype* end = nullptr)
{
    QStringList parts;
    QString current;
    int depth = 0;
    for (qsizetype i = open; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == '"' || c == '\'') {
            const qsizetype start = i;
            for (++i; i < text.size() && text[i] != c; ++i)
                if (text[i] == '\\')
                    ++i;
            current += text.mid(start, i - start + 1);
            continue;
        }
        if (c == '(' || c == '{' || c == '[') {
            if (depth++ == 0)
                continue;
        } else if (c == ')' || c == '}' || c == ']') {
            if (--depth == 0) {
                if (!current.trimmed().isEmpty() || !parts.isEmpty())
                    parts << current.trimmed();
                if (end)
                    *end = i + 1;
                return parts;
            }
        } else if (c == ',' && depth == 1) {
            parts << current.trimmed();
            current.clear();
            continue;
        }
        current += c;
    }
    return {};
}

QStringList literalsIn(const QString& expression)
{
    static const QRegularExpression literal(QStringLiteral("\"([^\"\\\\]*)\""));
    QStringList out;
    for (const auto& m : literal.globalMatch(expression))
        if (symbolShape.match(m.captured(1)).hasMatch())
            out << m.captured(1);
    return out;
}

// A string literal alone, bare or in one of Qt's string wrappers.
std::optional<QString> bareLiteral(const QString& expression)
{
    static const QRegularExpression bare(QStringLiteral(
        "^(?:QStringLiteral|QLatin1String|QLatin1StringView|QString::fromLatin1|QString::fromUtf8)?\\s*\\(?\\s*"
        "u?8?\"([^\"\\\\]*)\"\\s*\\)?$"));
    const auto m = bare.match(expression.trimmed());
    if (m.hasMatch() && symbolShape.match(m.captured(1)).hasMatch())
        return m.captured(1);
    return std::nullopt;
}

// The parameter name when `part` reads as a declaration ("const QString& symbol = {}").
std::optional<QString> declaredName(const QString& part)
{
    static const QRegularExpression declaration(
        QStringLiteral("^(?:const\\s+)?[\\w:<>(), ]*?[\\w>)](?:\\s*[&*]+\\s*|\\s+)(\\w+)(?:\\s*=.*)?$"),
        QRegularExpression::DotMatchesEverythingOption);
    const auto m = declaration.match(part.simplified());
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1);
}

struct Sources {
    QHash<QString, QString> files; // path → text without comments
};

Sources readSources()
{
    Sources s;
    QDirIterator it(QStringLiteral(ZV_SOURCE_DIR "/src"), {"*.cpp", "*.h"}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The symbol map itself holds theme names, not symbols.
        if (path.endsWith(QLatin1String("/platform/Symbols.cpp")))
            continue;
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            s.files.insert(path, zvtest::withoutComments(QString::fromUtf8(f.readAll())));
    }
    return s;
}

// Every symbol name written in the sources, with where it was found.
QHash<QString, QString> symbolNamesIn(const Sources& sources)
{
    QHash<QString, QString> found;
    const auto note = [&](const QString& name, const QString& path) {
        if (!found.contains(name))
            found.insert(name, path.mid(path.indexOf(QLatin1String("/src/")) + 1));
    };
    static const QRegularExpression callOrDeclaration(QStringLiteral("\\b([A-Za-z_]\\w*)\\s*[({]"));
    static const QSet<QString> keywords{"if", "for", "while", "switch", "return", "sizeof", "catch", "decltype",
                                        "static_assert", "alignof", "noexcept", "defined"};

    // 1. Functions and constructors with a symbol parameter, and its position.
    QHash<QString, QSet<int>> symbolParameters;
    // Symbols' own functions name their parameter `name`.
    static const QRegularExpression symbolsCall(QStringLiteral("\\bSymbols::(?:icon|tinted|fallbackPath)\\s*\\("));
    // Structs (table rows) with a symbol member: member count and position.
    QHash<QString, QPair<int, int>> symbolColumns;
    static const QRegularExpression structHead(QStringLiteral("\\bstruct\\s+(\\w+)\\s*\\{"));
    for (auto file = sources.files.cbegin(); file != sources.files.cend(); ++file) {
        const QString& text = file.value();
        for (const auto& m : callOrDeclaration.globalMatch(text)) {
            if (keywords.contains(m.captured(1)) || text[m.capturedEnd() - 1] != '(')
                continue;
            const QStringList params = splitArguments(text, m.capturedEnd() - 1);
            QList<int> positions;
            bool allDeclarations = !params.isEmpty();
            for (int i = 0; i < params.size() && allDeclarations; ++i) {
                const std::optional<QString> name = declaredName(params[i]);
                allDeclarations = name.has_value();
                if (name && symbolWord.match(*name).hasMatch())
                    positions << i;
            }
            if (allDeclarations)
                for (int i : positions)
                    symbolParameters[m.captured(1)].insert(i);
        }
        for (const auto& m : structHead.globalMatch(text)) {
            qsizetype end = 0;
            const QStringList body = splitArguments(QString(text).replace(';', ','), m.capturedEnd() - 1, &end);
            QStringList members;
            for (const QString& part : body)
                if (const std::optional<QString> name = declaredName(part))
                    members << *name;
            for (int i = 0; i < members.size(); ++i)
                if (symbolWord.match(members[i]).hasMatch())
                    symbolColumns.insert(m.captured(1), {int(members.size()), i});
        }
    }

    static const QRegularExpression assignment(
        QStringLiteral("\\b\\w*(?:[Ss]ymbol|[Ss]ystemImage)\\w*\\s*=\\s*([^;,})]*\\)?)"));
    for (auto file = sources.files.cbegin(); file != sources.files.cend(); ++file) {
        const QString& text = file.value();
        // 2. Literals handed to those parameters.
        for (const auto& m : symbolsCall.globalMatch(text)) {
            const QStringList args = splitArguments(text, m.capturedEnd() - 1);
            if (!args.isEmpty())
                for (const QString& name : literalsIn(args[0]))
                    note(name, file.key());
        }
        for (const auto& m : callOrDeclaration.globalMatch(text)) {
            const auto positions = symbolParameters.constFind(m.captured(1));
            if (positions == symbolParameters.cend())
                continue;
            const QStringList args = splitArguments(text, m.capturedEnd() - 1);
            for (int i : *positions)
                if (i < args.size())
                    for (const QString& name : literalsIn(args[i]))
                        note(name, file.key());
        }
        // 3. Literals assigned to a symbol variable or member, designated initialisers included.
        for (const auto& m : assignment.globalMatch(text))
            if (const std::optional<QString> name = bareLiteral(m.captured(1)))
                note(*name, file.key());
        // 4. Table rows of a struct with a symbol column, in a file that names the struct.
        for (auto column = symbolColumns.cbegin(); column != symbolColumns.cend(); ++column) {
            if (!text.contains(QRegularExpression(QStringLiteral("\\b%1\\b").arg(column.key()))))
                continue;
            for (qsizetype i = text.indexOf('{'); i >= 0; i = text.indexOf('{', i + 1)) {
                const QStringList row = splitArguments(text, i);
                if (row.size() == column.value().first)
                    if (const std::optional<QString> name = bareLiteral(row[column.value().second]))
                        note(*name, file.key());
            }
        }
    }
    return found;
}

int opaquePixels(const QImage& image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += qAlpha(image.pixel(x, y)) > 128;
    return n;
}

TEST(SymbolsTest, EveryNameTheCodeAsksForDrawsFromABundledFallback)
{
    const QHash<QString, QString> names = symbolNamesIn(readSources());
    // The scan itself works: names written in each of the ways above are found.
    for (const char* known : {"globe", "doc.on.doc", "checkmark", "exclamationmark.triangle.fill", "gearshape",
                              "chart.bar.xaxis", "app.dashed", "network", "line.3.horizontal", "rectangle.3.group",
                              "cpu", "waveform.path", "chevron.left.forwardslash.chevron.right"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(known))) << known;

    for (auto it = names.cbegin(); it != names.cend(); ++it) {
        const QString& name = it.key();
        SCOPED_TRACE((name + QStringLiteral(" (") + it.value() + QStringLiteral(")")).toStdString());
        // A bundled SVG, so the name draws whatever icon theme the desktop has.
        const QString path = Symbols::fallbackPath(name);
        ASSERT_TRUE(QFile::exists(path)) << "add " << path.mid(2).toStdString() << " to resources/resources.qrc";
        EXPECT_TRUE(QSvgRenderer(path).isValid());
        EXPECT_GT(opaquePixels(Symbols::icon(name).pixmap(16, 16).toImage()), 6);
        EXPECT_GT(opaquePixels(Symbols::tinted(name, Qt::red, 16).toImage()), 6);
    }
}

TEST(SymbolsTest, TheSettingsCatalogSymbolsResolve)
{
    for (const SettingsCatalog::Entry& e : SettingsCatalog::entries()) {
        const QString name = QString::fromLatin1(e.symbol);
        EXPECT_TRUE(QFile::exists(Symbols::fallbackPath(name))) << e.symbol;
        EXPECT_GT(opaquePixels(Symbols::icon(name).pixmap(16, 16).toImage()), 6) << e.symbol;
    }
    EXPECT_TRUE(Symbols::icon(QStringLiteral("no.such.symbol")).isNull());
    EXPECT_TRUE(Symbols::tinted(QStringLiteral("no.such.symbol"), Qt::red, 16).isNull());
}

TEST(SymbolsTest, TheApplicationIconIsOurOwn)
{
    const QImage icon = Symbols::applicationIcon().pixmap(64, 64).toImage();
    ASSERT_FALSE(icon.isNull());
    // The strip's dark panel with the first-run foreground's cyan bars.
    EXPECT_LT(QColor(icon.pixel(32, 12)).lightness(), 40);
    bool cyan = false;
    for (int x = 0; x < 64 && !cyan; ++x) {
        const QColor c = icon.pixel(x, 36);
        cyan = c.blue() > 150 && c.green() > 120 && c.red() < 60;
    }
    EXPECT_TRUE(cyan);
    EXPECT_TRUE(QFile::exists(QStringLiteral(ZV_SOURCE_DIR "/resources/icons/") + Symbols::applicationIconName
                              + QStringLiteral(".svg")));
}

// Asked again, a symbol is the same icon and hands back the pixmap it drew
// before: a new icon per call (per paint) leaves a new pixmap in the cache
// every time, and the application grows with every popover opened.
TEST(SymbolsTest, ASymbolAskedAgainReusesItsIconAndPixmap)
{
    for (const char* name : {"app.dashed", "chart.bar.xaxis", "mic.slash", "no.such.symbol"}) {
        const QString n = QString::fromLatin1(name);
        const QIcon first = Symbols::icon(n);
        const QIcon again = Symbols::icon(n);
        EXPECT_EQ(first.cacheKey(), again.cacheKey()) << name;
        if (first.isNull())
            continue;
        const QPixmap drawn = first.pixmap(QSize(16, 16));
        ASSERT_FALSE(drawn.isNull()) << name;
        EXPECT_EQ(Symbols::icon(n).pixmap(QSize(16, 16)).cacheKey(), drawn.cacheKey()) << name;
    }
}

} // namespace
