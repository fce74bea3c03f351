// Clock-time texts ("HH:MM") as a hand-edited configuration or the page may give them, and the
// instant of such a time on any calendar date at any plausible UTC offset (issue dates come
// from the cloud). The first 8 bytes choose the offset and the date; the rest is the text.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>

#include "core/schedule_clock.h"
#include "core/text.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vesperly;
  FuzzedDataProvider in(data, size);
  // Real offsets lie within a day of UTC; the date may be anything the calendar type holds.
  const auto offset = in.ConsumeIntegralInRange<std::int64_t>(-2 * 86400, 2 * 86400);
  const auto year = in.ConsumeIntegral<std::int16_t>();
  const auto month = in.ConsumeIntegralInRange<unsigned>(0, 13);
  const auto day = in.ConsumeIntegralInRange<unsigned>(0, 32);
  const std::string text = in.ConsumeRemainingBytesAsString();

  auto hm = parse_hhmm(text);
  if (hm) {
    FUZZ_CHECK(hm->hour <= 23 && hm->minute <= 59);
    const std::string_view trimmed = trim_unicode(text);
    FUZZ_CHECK(trimmed.find(':') != std::string_view::npos);
    FUZZ_CHECK(trimmed.find(':') == trimmed.rfind(':'));
  } else {
    FUZZ_CHECK(!hm.error().empty());
    FUZZ_CHECK(is_valid_utf8(hm.error()));
  }

  const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(month), std::chrono::day(day)};
  auto at = time_on_date(offset, date, text);
  if (at) {
    FUZZ_CHECK(hm.ok() && date.ok());
    // The instant, seen at the same offset, is that time on that date.
    FUZZ_CHECK(date_at_offset(*at, offset) == date);
  }
  return 0;
}
