#pragma once
// The simdjson steps both log readers take on a line handed over by
// LogScan::LineScanner.

#include "usage/LogScan.h"

#include <simdjson.h>

namespace LogJson {

// Starts reading line as a JSON object; false when it does not begin as one.
inline bool openObject(simdjson::ondemand::parser& parser, const LogScan::Line& line,
                       simdjson::ondemand::document& doc, simdjson::ondemand::object& object)
{
    if (parser.iterate(simdjson::padded_string_view(line.data, line.size, line.capacity)).get(doc))
        return false;
    return !doc.get_object().get(object);
}

// True when nothing but white space follows the value just read; trailing
// bytes after the object make the line something other than JSON.
inline bool atEnd(simdjson::ondemand::document& doc)
{
    return doc.current_location().error() == simdjson::OUT_OF_BOUNDS;
}

} // namespace LogJson
