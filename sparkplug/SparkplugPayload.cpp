/*
 * Writes payloads in the protobuf wire format and reads them back without a protobuf library.
 * Encoding works from the inside out, property value, property set, metric, payload, because a
 * nested message's length precedes its bytes. Decoding works inwards: ForEachField takes fields
 * from a Reader and hands each to a lambda that fills the struct, and the first problem ends the
 * whole decode. Until the lambdas copy them, names and texts are views into the caller's bytes.
 * The writing and reading halves must agree on field numbers and wire types.
 */
#include "sparkplug/SparkplugPayload.h"

#include <bit>

namespace kv27::sparkplug {
namespace {

// These values are the low three bits of a tag. The missing 3 and 4 mark groups, which NextField
// refuses.
enum WireType : uint32_t { kVarint = 0, kFixed64 = 1, kLength = 2, kFixed32 = 5 };

// --- Writing ------------------------------------------------------------------

void PutVarint(std::string& out, uint64_t value) {
  // Seven bits go out at a time, lowest first, with the high bit saying that more follow: 300
  // becomes 0xAC 0x02. A zero still takes one byte.
  while (value >= 0x80) {
    out.push_back(static_cast<char>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}

// The number sits above the three type bits: field 2 with kLength gives (2 << 3) | 2 = 0x12.
void PutTag(std::string& out, uint32_t field, WireType type) { PutVarint(out, (uint64_t{field} << 3) | type); }

void PutVarintField(std::string& out, uint32_t field, uint64_t value) {
  PutTag(out, field, kVarint);
  PutVarint(out, value);
}

void PutBytesField(std::string& out, uint32_t field, std::string_view bytes) {
  PutTag(out, field, kLength);
  PutVarint(out, bytes.size());
  out.append(bytes);
}

// Lowest byte first whatever the host's byte order. T must be an unsigned integer, so floats come
// in through bit_cast.
template <typename T>
void PutFixed(std::string& out, T value) {
  for (unsigned i = 0; i < sizeof(T); ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The value of a oneof whose fields start at `first` (int_value) and run in
// the schema's order: int, long, float, double, boolean, string.
void PutValue(std::string& out, uint32_t first, const Value& value) {
  // The alternative held picks the field: a double goes to 13 in a metric (first 10) and to 6 in a
  // property (first 3). A zero or an empty string is still written, so that the reader sees a
  // value; a Value holding none of these writes nothing.
  if (const auto* v = std::get_if<uint32_t>(&value)) {
    PutVarintField(out, first, *v);
  } else if (const auto* l = std::get_if<uint64_t>(&value)) {
    PutVarintField(out, first + 1, *l);
  } else if (const auto* f = std::get_if<float>(&value)) {
    PutTag(out, first + 2, kFixed32);
    PutFixed(out, std::bit_cast<uint32_t>(*f));
  } else if (const auto* d = std::get_if<double>(&value)) {
    PutTag(out, first + 3, kFixed64);
    PutFixed(out, std::bit_cast<uint64_t>(*d));
  } else if (const auto* b = std::get_if<bool>(&value)) {
    PutVarintField(out, first + 4, *b ? 1 : 0);
  } else if (const auto* s = std::get_if<std::string>(&value)) {
    PutBytesField(out, first + 5, *s);
  }
}

// PropertyValue: type 1, is_null 2, the value from 3.
std::string PropertyValueBytes(const PropertyValue& property) {
  std::string out;
  PutVarintField(out, 1, static_cast<uint32_t>(property.type));
  // A false flag is left out, since the reader starts from false.
  if (property.isNull) PutVarintField(out, 2, 1);
  PutValue(out, 3, property.value);
  return out;
}

// PropertySet: keys 1, values 2.
std::string PropertySetBytes(const PropertySet& set) {
  std::string out;
  // Keys and values are separate repeated fields matched by position, so both loops must run over
  // the set in the same order.
  for (const auto& [key, value] : set) PutBytesField(out, 1, key);
  for (const auto& [key, value] : set) PutBytesField(out, 2, PropertyValueBytes(value));
  return out;
}

// Metric: name 1, alias 2, timestamp 3, datatype 4, is_historical 5, is_null 7,
// properties 9, the value from 10.
std::string MetricBytes(const Metric& metric) {
  std::string out;
  // An empty name is omitted, not written as a field of length 0.
  if (!metric.name.empty()) PutBytesField(out, 1, metric.name);
  if (metric.alias) PutVarintField(out, 2, *metric.alias);
  if (metric.timestamp) PutVarintField(out, 3, *metric.timestamp);
  if (metric.datatype) PutVarintField(out, 4, static_cast<uint32_t>(*metric.datatype));
  if (metric.isHistorical) PutVarintField(out, 5, 1);
  if (metric.isNull) PutVarintField(out, 7, 1);
  if (metric.properties) PutBytesField(out, 9, PropertySetBytes(*metric.properties));
  PutValue(out, 10, metric.value);
  return out;
}

// --- Reading ------------------------------------------------------------------

Problem Malformed(std::string_view what) {
  return Problem{"not a Sparkplug B payload: " + std::string(what)};
}

// A cursor over bytes it does not own. A failed read may already have consumed some of them, so
// reading must stop at the first nullopt.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : rest_(bytes) {}
  bool done() const { return rest_.empty(); }

  std::optional<uint64_t> Varint() {
    uint64_t value = 0;
    // Ten bytes at most, at shifts 0 to 63. Input that ends early, or a tenth byte that still
    // announces more, gives nullopt.
    for (int shift = 0; shift < 64; shift += 7) {
      if (rest_.empty()) return std::nullopt;
      const auto byte = static_cast<uint8_t>(rest_.front());
      rest_.remove_prefix(1);
      value |= uint64_t{byte & 0x7Fu} << shift;
      if ((byte & 0x80) == 0) return value;
    }
    return std::nullopt;
  }
  template <typename T>
  std::optional<T> Fixed() {
    if (rest_.size() < sizeof(T)) return std::nullopt;
    T value = 0;
    // The byte is widened to T before the shift; otherwise the upper bytes of a 64-bit value would
    // be shifted out of an int.
    for (unsigned i = 0; i < sizeof(T); ++i) value |= T{static_cast<uint8_t>(rest_[i])} << (8 * i);
    rest_.remove_prefix(sizeof(T));
    return value;
  }
  std::optional<std::string_view> Bytes() {
    const auto size = Varint();
    // Compared with what is left before it is used, so a huge length in the input cannot reach
    // past the end.
    if (!size || *size > rest_.size()) return std::nullopt;
    const auto bytes = rest_.substr(0, *size);
    rest_.remove_prefix(*size);
    return bytes;
  }

 private:
  std::string_view rest_;
};

// One field: its number, its wire type and its contents (a varint's value,
// a fixed field's bits, or a length-delimited field's bytes).
struct Field {
  // Depending on the type, either number_value or bytes is filled and the other keeps its default.
  // Check the type with Expect before using one of them.
  uint32_t number = 0;
  uint32_t type = 0;
  uint64_t number_value = 0;
  std::string_view bytes;
};

Result<Field> NextField(Reader& reader) {
  const auto tag = reader.Varint();
  // Protobuf field numbers run from 1 to 2^29 - 1, which also makes the cast to 32 bits below
  // lossless.
  if (!tag || (*tag >> 3) == 0 || (*tag >> 3) > 0x1FFFFFFF) return Malformed("a field without a valid tag");
  Field field;
  field.number = static_cast<uint32_t>(*tag >> 3);
  field.type = static_cast<uint32_t>(*tag & 7);
  std::optional<uint64_t> number;
  switch (field.type) {
    case kVarint:
      number = reader.Varint();
      break;
    case kFixed64:
      number = reader.Fixed<uint64_t>();
      break;
    case kFixed32:
      // The 32 bits are widened to 64 here; TakeValue narrows them again before turning them into
      // a float.
      number = reader.Fixed<uint32_t>();
      break;
    case kLength: {
      const auto bytes = reader.Bytes();
      if (!bytes) return Malformed("a field cut short");
      field.bytes = *bytes;
      return field;
    }
    default:
      return Malformed("a group or an unknown wire type");
  }
  if (!number) return Malformed("a field cut short");
  field.number_value = *number;
  return field;
}

// Reads every field of a message, giving each to `take`, which answers
// whether it knew the field and found it well formed; fields it does not
// know are skipped.
template <typename Take>
Result<void> ForEachField(std::string_view bytes, Take&& take) {
  // Empty input succeeds without a call to `take`, so an empty message decodes to the defaults.
  // After a problem, what `take` has already stored stays there, and the callers drop their
  // half-filled result.
  Reader reader(bytes);
  while (!reader.done()) {
    const auto field = NextField(reader);
    if (!field) return field.problem();
    if (auto taken = take(*field); !taken) return taken.problem();
  }
  return {};
}

// Without this check, a length-delimited field where a number belongs would be read as 0.
Result<void> Expect(const Field& field, WireType type) {
  if (field.type != type) return Malformed("field " + std::to_string(field.number) + " has the wrong wire type");
  return {};
}

// The value fields of a oneof starting at `first`; true when `field` is one.
Result<bool> TakeValue(const Field& field, uint32_t first, Value& value) {
  // An unknown field is not a problem but a false, which lets the callers skip it. With first 10,
  // the range is 10 to 15.
  if (field.number < first || field.number > first + 5) return false;
  const uint32_t which = field.number - first;
  // Indexed by the distance from `first`, in the same order as the branches of PutValue; a change
  // in one needs the other.
  static constexpr WireType kTypes[] = {kVarint, kVarint, kFixed32, kFixed64, kVarint, kLength};
  if (auto ok = Expect(field, kTypes[which]); !ok) return ok.problem();
  switch (which) {
    case 0:
      // Keeps the low 32 bits. A negative number that a sender extended to 64 bits, -3 as
      // 0xFFFFFFFFFFFFFFFD, becomes 0xFFFFFFFD, which SignedOf reads as -3.
      value = static_cast<uint32_t>(field.number_value);
      break;
    case 1:
      value = field.number_value;
      break;
    case 2:
      value = std::bit_cast<float>(static_cast<uint32_t>(field.number_value));
      break;
    case 3:
      value = std::bit_cast<double>(field.number_value);
      break;
    case 4:
      value = field.number_value != 0;
      break;
    // Only 5, the string, gets here, because of the range check at the top. The bytes are copied,
    // so the value outlives the input.
    default:
      value = std::string(field.bytes);
      break;
  }
  return true;
}

Result<PropertyValue> DecodePropertyValue(std::string_view bytes) {
  PropertyValue property;
  auto ok = ForEachField(bytes, [&](const Field& field) -> Result<void> {
    if (field.number == 1 || field.number == 2) {
      if (auto typed = Expect(field, kVarint); !typed) return typed;
      if (field.number == 1) {
        // The number is kept as it came, whether or not DataType has a name for it.
        property.type = static_cast<DataType>(static_cast<uint32_t>(field.number_value));
      } else {
        property.isNull = field.number_value != 0;
      }
      return {};
    }
    // Only a problem is passed on; a false for an unknown field counts as success.
    if (auto taken = TakeValue(field, 3, property.value); !taken) return taken.problem();
    return {};
  });
  if (!ok) return ok.problem();
  return property;
}

Result<PropertySet> DecodePropertySet(std::string_view bytes) {
  // Collected apart because the fields may come in any order, all keys first or alternating; only
  // the order within each list matters.
  std::vector<std::string> keys;
  std::vector<PropertyValue> values;
  auto ok = ForEachField(bytes, [&](const Field& field) -> Result<void> {
    if (field.number != 1 && field.number != 2) return {};
    if (auto typed = Expect(field, kLength); !typed) return typed;
    if (field.number == 1) {
      keys.emplace_back(field.bytes);
      return {};
    }
    auto value = DecodePropertyValue(field.bytes);
    if (!value) return value.problem();
    values.push_back(std::move(*value));
    return {};
  });
  if (!ok) return ok.problem();
  // Must precede the loop, which indexes `values` by the count of keys.
  if (keys.size() != values.size()) return Malformed("a property set whose keys and values do not pair");
  PropertySet set;
  for (size_t i = 0; i < keys.size(); ++i) set.emplace_back(std::move(keys[i]), std::move(values[i]));
  return set;
}

Result<Metric> DecodeMetric(std::string_view bytes) {
  Metric metric;
  auto ok = ForEachField(bytes, [&](const Field& field) -> Result<void> {
    switch (field.number) {
      case 1:
        if (auto typed = Expect(field, kLength); !typed) return typed;
        metric.name = std::string(field.bytes);
        return {};
      case 2:
      case 3:
      case 4:
      case 5:
      // Field 6 has its wire type checked and is then dropped.
      case 6:
      case 7: {
        if (auto typed = Expect(field, kVarint); !typed) return typed;
        if (field.number == 2) metric.alias = field.number_value;
        if (field.number == 3) metric.timestamp = field.number_value;
        if (field.number == 4) metric.datatype = static_cast<DataType>(static_cast<uint32_t>(field.number_value));
        if (field.number == 5) metric.isHistorical = field.number_value != 0;
        if (field.number == 7) metric.isNull = field.number_value != 0;
        return {};
      }
      case 9: {
        if (auto typed = Expect(field, kLength); !typed) return typed;
        auto set = DecodePropertySet(field.bytes);
        if (!set) return set.problem();
        metric.properties = std::move(*set);
        return {};
      }
      // Unknown fields land here too, field 8 among them; TakeValue turns them down and they are
      // skipped.
      default:
        if (auto taken = TakeValue(field, 10, metric.value); !taken) return taken.problem();
        return {};
    }
  });
  if (!ok) return ok.problem();
  return metric;
}

}  // namespace

std::string Encode(const Payload& payload) {
  std::string out;
  if (payload.timestamp) PutVarintField(out, 1, *payload.timestamp);
  for (const auto& metric : payload.metrics) PutBytesField(out, 2, MetricBytes(metric));
  // Tests presence, not the number, so the seq 0 of a node birth is written.
  if (payload.seq) PutVarintField(out, 3, *payload.seq);
  return out;
}

// Metrics keep their order of arrival, and a repeated timestamp or seq replaces the earlier one.
// The result holds copies, so `bytes` may go away afterwards.
Result<Payload> Decode(std::string_view bytes) {
  Payload payload;
  auto ok = ForEachField(bytes, [&](const Field& field) -> Result<void> {
    if (field.number == 1 || field.number == 3) {
      if (auto typed = Expect(field, kVarint); !typed) return typed;
      (field.number == 1 ? payload.timestamp : payload.seq) = field.number_value;
      return {};
    }
    // Other payload fields are skipped, whatever their wire type, as long as NextField could read
    // them.
    if (field.number != 2) return {};
    if (auto typed = Expect(field, kLength); !typed) return typed;
    auto metric = DecodeMetric(field.bytes);
    if (!metric) return metric.problem();
    payload.metrics.push_back(std::move(*metric));
    return {};
  });
  if (!ok) return ok.problem();
  return payload;
}

// Does not check that the value suits the type. The encoder goes by the alternative held, so a
// kInt64 needs a uint64_t and a kInt16 a uint32_t.
Metric NamedMetric(std::string name, DataType type, Value value) {
  Metric metric;
  metric.name = std::move(name);
  metric.datatype = type;
  metric.value = std::move(value);
  return metric;
}

// An absent timestamp or seq leaves its field out of the encoded payload.
Payload MakePayload(std::optional<uint64_t> timestamp, std::vector<Metric> metrics, std::optional<uint64_t> seq) {
  Payload payload;
  payload.timestamp = timestamp;
  payload.metrics = std::move(metrics);
  payload.seq = seq;
  return payload;
}

// The conversion wraps modulo 2^32: -3 is held as 4294967293, and SignedOf undoes it.
Value Int32Value(int32_t value) { return static_cast<uint32_t>(value); }

// Cutting to the type's width first accepts both forms of a small negative: 0xFFFD and 0xFFFFFFFD
// are both -3 as kInt16. Other types get all 32 bits reinterpreted, so the caller must know that
// the type is signed. Any other alternative, 64-bit ones included, gives nullopt.
std::optional<int32_t> SignedOf(const Value& value, DataType type) {
  const auto* v = std::get_if<uint32_t>(&value);
  if (!v) return std::nullopt;
  if (type == DataType::kInt8) return static_cast<int8_t>(*v & 0xFF);
  if (type == DataType::kInt16) return static_cast<int16_t>(*v & 0xFFFF);
  return static_cast<int32_t>(*v);
}

// Integers are read as unsigned, so a stored -3 comes out as 4294967293; signed types need
// SignedOf. Beyond 2^53 a 64-bit number may be rounded. A text gives nullopt, even one that looks
// like a number.
std::optional<double> NumberOf(const Value& value) {
  if (const auto* v = std::get_if<uint32_t>(&value)) return *v;
  if (const auto* l = std::get_if<uint64_t>(&value)) return static_cast<double>(*l);
  if (const auto* f = std::get_if<float>(&value)) return *f;
  if (const auto* d = std::get_if<double>(&value)) return *d;
  if (const auto* b = std::get_if<bool>(&value)) return *b ? 1.0 : 0.0;
  return std::nullopt;
}

}  // namespace kv27::sparkplug
