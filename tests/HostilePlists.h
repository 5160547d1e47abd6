#pragma once
// Property lists made to hurt a reader: nesting deeper than anything real,
// and binary lists whose objects refer to each other so that reading them
// copies one object again and again.

#include <QByteArray>

#include <cstdint>
#include <vector>

namespace hostile {

// A dictionary holding one key whose value is depth nested arrays (the
// dictionary itself counts as the first level).
inline QByteArray nestedXml(int depth)
{
    QByteArray s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict><key>k</key>";
    s.reserve(s.size() + depth * 16 + 64);
    for (int i = 1; i < depth; ++i)
        s += "<array>";
    s += "<true/>";
    for (int i = 1; i < depth; ++i)
        s += "</array>";
    s += "</dict>\n</plist>\n";
    return s;
}

// A binary list whose top object is a dictionary { "k": array 0 }, array i
// holding `refs` references to array i + 1 and the last array empty: nesting
// depth + 1 (with the dictionary), and refs^(arrays) copies once read.
inline QByteArray nestedBinary(int arrays, int refs = 1)
{
    QByteArray body = "bplist00";
    std::vector<std::uint64_t> offsets;
    // Objects: 0 the dictionary, 1 its key, 2.. the arrays.
    const int count = arrays + 2;
    const int refSize = count > 0xFFFF ? 4 : count > 0xFF ? 2 : 1;
    auto ref = [&](std::uint64_t index) {
        for (int b = refSize - 1; b >= 0; --b)
            body += char((index >> (8 * b)) & 0xFF);
    };
    offsets.push_back(std::uint64_t(body.size()));
    body += char(0xD1);
    ref(1);
    ref(2);
    offsets.push_back(std::uint64_t(body.size()));
    body += char(0x51);
    body += 'k';
    for (int i = 0; i < arrays; ++i) {
        offsets.push_back(std::uint64_t(body.size()));
        const int n = i + 1 < arrays ? refs : 0;
        body += char(0xA0 | n);
        for (int r = 0; r < n; ++r)
            ref(std::uint64_t(i + 3));
    }
    const std::uint64_t tableAt = std::uint64_t(body.size());
    const int offsetSize = tableAt > 0xFFFFFF ? 8 : tableAt > 0xFFFF ? 3 : tableAt > 0xFF ? 2 : 1;
    for (std::uint64_t o : offsets)
        for (int b = offsetSize - 1; b >= 0; --b)
            body += char((o >> (8 * b)) & 0xFF);
    body += QByteArray(6, '\0');
    body += char(offsetSize);
    body += char(refSize);
    auto be64 = [&](std::uint64_t v) {
        for (int b = 7; b >= 0; --b)
            body += char((v >> (8 * b)) & 0xFF);
    };
    be64(std::uint64_t(count));
    be64(0);
    be64(tableAt);
    return body;
}

// A binary dictionary { "k": array } whose array holds itself.
inline QByteArray cyclicBinary()
{
    QByteArray body = "bplist00";
    const QByteArray objects[] = {QByteArray("\xD1\x01\x02", 3), QByteArray("\x51k", 2), QByteArray("\xA1\x02", 2)};
    std::vector<int> offsets;
    for (const QByteArray& o : objects) {
        offsets.push_back(int(body.size()));
        body += o;
    }
    const int tableAt = int(body.size());
    for (int o : offsets)
        body += char(o);
    body += QByteArray(6, '\0');
    body += char(1);
    body += char(1);
    body += QByteArray(7, '\0') + char(3);
    body += QByteArray(8, '\0');
    body += QByteArray(7, '\0') + char(tableAt);
    return body;
}

} // namespace hostile
