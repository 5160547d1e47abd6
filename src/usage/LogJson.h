#pragma once
// The simdjson step both log readers take on a line handed over by
// LogScan::LineScanner.

#include "usage/LogScan.h"

#include <simdjson.h>

namespace LogJson {

// Reads line as one JSON document and takes its top-level object; false when
// the line is not a JSON object. The whole line is checked, also the values
// the reader never looks at, so a line with damage anywhere (a bad literal,
// number or escape, brackets that do not match, bytes after the object) is
// no JSON at all. The object lives until the parser's next parse.
inline bool parseObject(simdjson::dom::parser& parser, const LogScan::Line& line, simdjson::dom::object& object)
{
    // The scanner's buffer pads every line, so simdjson may read past it.
    simdjson::dom::element root;
    if (parser.parse(line.data, line.size, false).get(root))
        return false;
    return !root.get_object().get(object);
}

} // namespace LogJson
