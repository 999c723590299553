/*
 * Copies, compares, searches, prints and scans text one code unit at a time, with no locale and no
 * state that outlives a call. Numbers are read in one place: WideToInt and the "%d" of WideScan
 * both skip white space and then call ParseSignedDecimal, so they agree on signs and saturation.
 * WidePrint only chooses what to print; BoundedWriter alone checks the capacity and places the
 * terminator.
 */
#include "platform/wide_string.h"

#include <climits>

namespace cvcdb::platform {

void WideCopy(WideChar* destination, const WideChar* source) {
  std::size_t i = 0;
  // The test follows the copy, so the terminator is copied too and an empty source still writes
  // one unit.
  do {
    destination[i] = source[i];
  } while (source[i++] != 0);
}

int WideCompare(const WideChar* a, const WideChar* b) {
  for (;; ++a, ++b) {
    const auto ua = static_cast<std::uint16_t>(*a);
    const auto ub = static_cast<std::uint16_t>(*b);
    if (ua != ub) return ua < ub ? -1 : 1;
    // The units are equal here, so 0 ends both strings. A shorter string has already returned
    // above: "ab" against "abc" compares 0 with 'c' and gives -1.
    if (ua == 0) return 0;
  }
}

const WideChar* WideFind(const WideChar* text, WideChar unit) {
  for (;; ++text) {
    if (*text == unit) return text;
    if (*text == 0) return nullptr;
  }
}

bool IsWideSpace(WideChar unit) { return unit == 0x20 || (unit >= 0x09 && unit <= 0x0D); }

namespace {

bool IsDigit(WideChar unit) { return unit >= u'0' && unit <= u'9'; }

// Reads an optional sign and decimal digits at `cursor`, saturating at the
// 32-bit bounds. Returns false, leaving `cursor`, when no digit follows.
bool ParseSignedDecimal(const WideChar*& cursor, std::int32_t& value) {
  const WideChar* p = cursor;
  const bool negative = *p == u'-';
  if (*p == u'-' || *p == u'+') ++p;
  if (!IsDigit(*p)) return false;
  // Accumulate the magnitude, capped just above what either bound needs.
  const std::int64_t cap = static_cast<std::int64_t>(INT32_MAX) + 1;
  std::int64_t magnitude = 0;
  for (; IsDigit(*p); ++p) {
    magnitude = magnitude * 10 + (*p - u'0');
    // Capping after each digit keeps the next product below 2147483648 * 10 + 10, so 64 bits
    // cannot overflow however long the number is.
    if (magnitude > cap) magnitude = cap;
  }
  const std::int64_t signedValue = negative ? -magnitude : magnitude;
  // The cap 2147483648 is one too many for a positive value, which becomes INT32_MAX, but negated
  // it is exactly INT32_MIN.
  value = signedValue > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(signedValue);
  cursor = p;
  return true;
}

const WideChar* SkipSpace(const WideChar* p) {
  while (IsWideSpace(*p)) ++p;
  return p;
}

// Appends code units to a bounded buffer, counting what fits.
class BoundedWriter {
 public:
  BoundedWriter(WideChar* buffer, std::size_t capacity) : buffer_(buffer), capacity_(capacity) {}
  void Put(WideChar unit) {
    // Keeps one unit free for the terminator: a capacity of 4 takes three units and drops the
    // rest. Adding to length_, rather than subtracting from capacity_, avoids a wrap when the
    // capacity is 0.
    if (length_ + 1 < capacity_) buffer_[length_++] = unit;
  }
  void PutText(const WideChar* text) {
    if (text == nullptr) return;
    for (; *text != 0; ++text) Put(*text);
  }
  void PutNumber(std::int32_t number) {
    WideChar digits[12];
    int count = 0;
    // Work on the negative side so that INT32_MIN needs no special case.
    std::int64_t rest = number < 0 ? number : -static_cast<std::int64_t>(number);
    do {
      // rest is never positive, so its remainder runs from 0 down to -9 and subtracting it gives
      // the digit: -42 yields '2', then '4'. The digits come last first and are put out in
      // reverse.
      digits[count++] = static_cast<WideChar>(u'0' - rest % 10);
      rest /= 10;
    } while (rest != 0);
    if (number < 0) Put(u'-');
    while (count > 0) Put(digits[--count]);
  }
  std::size_t Finish() {
    if (capacity_ > 0) buffer_[length_] = 0;
    return length_;
  }

 private:
  WideChar* buffer_;
  std::size_t capacity_;
  std::size_t length_ = 0;
};

}  // namespace

std::int32_t WideToInt(const WideChar* text) {
  const WideChar* p = SkipSpace(text);
  std::int32_t value = 0;
  return ParseSignedDecimal(p, value) ? value : 0;
}

std::size_t WidePrint(WideChar* buffer, std::size_t capacity, const WideChar* format,
                      std::initializer_list<PrintArg> args) {
  BoundedWriter out(buffer, capacity);
  const PrintArg* next = args.begin();
  for (const WideChar* f = format; *f != 0; ++f) {
    // f[0] is '%' whenever f[1] is read, so the read reaches the terminator at the furthest.
    const bool conversion = f[0] == u'%' && (f[1] == u'd' || f[1] == u's');
    if (f[0] == u'%' && f[1] == u'%') {
      out.Put(u'%');
      ++f;
    } else if (conversion) {
      ++f;
      if (next == args.end()) continue;
      if (next->isText) {
        out.PutText(next->text);
      } else {
        out.PutNumber(next->number);
      }
      ++next;
    } else {
      out.Put(*f);
    }
  }
  return out.Finish();
}

int WideScan(const WideChar* text, const WideChar* format, std::int32_t* const* outs,
             std::size_t outCount) {
  int converted = 0;
  const WideChar* p = text;
  for (const WideChar* f = format; *f != 0; ++f) {
    if (f[0] == u'%' && f[1] == u'd') {
      ++f;
      // Must come before outs[converted] is used below.
      if (static_cast<std::size_t>(converted) == outCount) break;
      p = SkipSpace(p);
      if (!ParseSignedDecimal(p, *outs[converted])) break;
      ++converted;
    } else if (IsWideSpace(*f)) {
      p = SkipSpace(p);
    } else if (*p == *f) {
      // *f is not 0 here, so a match means that text has not ended and the step stays inside it.
      ++p;
    } else {
      break;
    }
  }
  return converted;
}

}  // namespace cvcdb::platform
