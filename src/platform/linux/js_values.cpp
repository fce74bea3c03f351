/*
 * Turns a JSON object into call arguments by a recursive walk that makes one GVariant per value,
 * and reads a script's result back through its JSON text and the strict parser.
 */
#include "platform/linux/js_values.h"

#include "platform/linux/glib_handles.h"

namespace vesperly {
namespace {
GVariant* to_variant(const Json& v) {
  switch (v.type()) {
    case Json::value_t::object: {
      GVariantBuilder b;
      g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
      // The builder takes over the floating reference of the nested value, so no unref is needed
      // here.
      for (const auto& [k, x] : v.items()) g_variant_builder_add(&b, "{sv}", k.c_str(), to_variant(x));
      return g_variant_builder_end(&b);
    }
    case Json::value_t::array: {
      GVariantBuilder b;
      g_variant_builder_init(&b, G_VARIANT_TYPE("av"));
      for (const auto& x : v) g_variant_builder_add(&b, "v", to_variant(x));
      return g_variant_builder_end(&b);
    }
    case Json::value_t::string:
      return g_variant_new_string(v.get_ref<const std::string&>().c_str());
    case Json::value_t::boolean:
      return g_variant_new_boolean(v.get<bool>());
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      // JavaScript numbers are doubles: 3 travels as 3.0, and an integer above 2^53 may be
      // rounded.
      return g_variant_new_double(v.get<double>());
    default:
      return g_variant_new_maybe(G_VARIANT_TYPE_VARIANT, nullptr);
  }
}
}  // namespace

GVariant* json_to_call_arguments(const Json& args) {
  // The call needs a dictionary, so a list, text or null gives an empty one.
  if (!args.is_object()) return to_variant(Json::object());
  return to_variant(args);
}

Result<Json> jsc_value_to_json_value(JSCValue* value) {
  // undefined has no JSON text, so it is caught before the conversion.
  if (!value || jsc_value_is_undefined(value) || jsc_value_is_null(value)) return Json(nullptr);
  GCharPtr text(jsc_value_to_json(value, 0));
  if (!text) return make_error("the script's value cannot be written as JSON");
  auto parsed = parse_strict_json(text.get());
  if (!parsed) return make_error("the script's value cannot be read as JSON: " + parsed.error());
  return std::move(parsed.value());
}

}  // namespace vesperly
