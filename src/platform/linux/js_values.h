#pragma once
// JSON values to and from the script engine, without ever building script text from data.
#include <jsc/jsc.h>

#include "core/json_strict.h"
#include "core/result.h"

namespace vesperly {

// The a{sv} argument dictionary of webkit_web_view_call_async_javascript_function: each key of
// the object becomes a named argument holding the value (objects, lists, texts, numbers,
// booleans; null travels as an empty maybe). A floating reference.
GVariant* json_to_call_arguments(const Json& args);
// The JSON value of a script result (undefined becomes null).
Result<Json> jsc_value_to_json_value(JSCValue* value);

}  // namespace vesperly
