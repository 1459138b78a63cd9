/*
 * Packs one encoded H.264 or HEVC frame into a binary record, reads it back, and builds it from an
 * Annex B byte stream. serialized validates first, then writes an 8-byte header (4 magic bytes,
 * version, codec, key-frame flag, parameter-set count), then each parameter set and finally the
 * sample data, each preceded by a 4-byte big-endian length. fromSerialized reads the same layout
 * and validates the unit it returns. fromAnnexB splits a start-code stream into NAL units, keeps
 * parameter sets whole and gives slices length prefixes, but does not validate, so its errors
 * surface only when the unit is serialized. Validation ties the number of parameter sets to the
 * codec and the key-frame flag.
 */
#include "core/video/encoded_access_unit.h"

#include <algorithm>

#include "core/codec/byte_fields.h"
#include "platform/failure.h"

namespace quorvex {
namespace {

// A key frame needs the VPS, SPS and PPS for HEVC and the SPS and PPS for H.264; a frame that is
// not a key frame carries none.
std::size_t requiredParameterSetCount(VideoCodec codec, bool isKeyFrame) {
  if (!isKeyFrame) return 0;
  return codec == VideoCodec::hevc ? 3 : 2;
}

}  // namespace

void EncodedAccessUnit::validate() const {
  // The count limit is checked before the exact count, so an oversized list reports
  // tooManyParameterSets rather than invalidParameterSets.
  if (parameterSets.size() > maximumParameterSetCount) fail(AccessUnitError::tooManyParameterSets);
  if (parameterSets.size() != requiredParameterSetCount(codec, isKeyFrame)) {
    fail(AccessUnitError::invalidParameterSets);
  }
  for (const Bytes& set : parameterSets) {
    if (set.empty() || set.size() > maximumParameterSetBytes) fail(AccessUnitError::invalidParameterSets);
  }
  if (sampleData.empty()) fail(AccessUnitError::emptySampleData);
  if (sampleData.size() > maximumSampleBytes) fail(AccessUnitError::payloadTooLarge);
}

Bytes EncodedAccessUnit::serialized() const {
  validate();
  // An H.264 key frame with sets of 10 and 4 bytes and 100 sample bytes needs 8 + 4 + 100 + (4 +
  // 10) + (4 + 4) = 134 bytes.
  std::size_t total = 8 + 4 + sampleData.size();
  for (const Bytes& set : parameterSets) total += 4 + set.size();
  Bytes out(total);
  auto next = std::copy(magic.begin(), magic.end(), out.begin());
  *next++ = version;
  *next++ = codec == VideoCodec::hevc ? 0 : 1;
  *next++ = isKeyFrame ? 1 : 0;
  *next++ = static_cast<std::uint8_t>(parameterSets.size());
  // Validation keeps every length far below 2^32.
  const auto appendBlock = [&](const Bytes& block) {
    // Writes the 4 length bytes at next, then copies the block just after them and moves next past
    // it.
    storeBigEndian(&*next, static_cast<std::uint32_t>(block.size()));
    next = std::copy(block.begin(), block.end(), next + 4);
  };
  for (const Bytes& set : parameterSets) appendBlock(set);
  appendBlock(sampleData);
  return out;
}

EncodedAccessUnit EncodedAccessUnit::fromSerialized(ByteView bytes) {
  // Copies the view into an owned buffer and reuses the owning overload.
  return fromSerialized(Bytes(bytes.begin(), bytes.end()));
}

EncodedAccessUnit EncodedAccessUnit::fromSerialized(Bytes&& owned) {
  const ByteView bytes(owned);
  // 12 bytes are the header plus the sample's length field, the least any unit can occupy.
  if (bytes.size() < 12) fail(AccessUnitError::malformed);
  if (!std::equal(magic.begin(), magic.end(), bytes.begin())) fail(AccessUnitError::malformed);
  if (bytes[4] != version) fail(AccessUnitError::unsupportedVersion);
  // A codec byte above 1 is refused, while the key byte is not range-checked.
  if (bytes[5] > 1) fail(AccessUnitError::malformed);
  EncodedAccessUnit unit;
  unit.codec = bytes[5] == 0 ? VideoCodec::hevc : VideoCodec::h264;
  // Any key byte other than 1 reads as a frame that is not a key frame.
  unit.isKeyFrame = bytes[6] == 1;
  const std::size_t count = bytes[7];
  if (count > maximumParameterSetCount) fail(AccessUnitError::tooManyParameterSets);

  // Lengths are 32-bit and offsets stay below the buffer's size, so the sums
  // below cannot overflow 64 bits.
  std::uint64_t offset = 8;
  unit.parameterSets.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint64_t length = readBigEndianUInt32(bytes, static_cast<std::int64_t>(offset));
    // Each parameter set must fit within the buffer; a length that runs past its end is malformed.
    if (offset + 4 + length > bytes.size()) fail(AccessUnitError::malformed);
    const ByteView set = bytes.subspan(offset + 4, length);
    unit.parameterSets.emplace_back(set.begin(), set.end());
    offset += 4 + length;
  }
  const std::uint64_t sampleLength = readBigEndianUInt32(bytes, static_cast<std::int64_t>(offset));
  // The sample must end exactly at the buffer's end, so trailing bytes are malformed too.
  if (offset + 4 + sampleLength != bytes.size()) fail(AccessUnitError::malformed);
  // Removes the header and parameter sets from the front of the owned buffer and moves what is
  // left, the sample bytes, into the unit without a new allocation.
  owned.erase(owned.begin(), owned.begin() + static_cast<std::ptrdiff_t>(offset + 4));
  unit.sampleData = std::move(owned);
  // Catches what the parsing leaves open: a parameter-set count that does not match codec and key
  // frame, empty sets or sample, and sizes over the limits.
  unit.validate();
  return unit;
}

namespace {

// The NAL units of an Annex B byte stream, without their start codes.
std::vector<Bytes> annexBUnits(ByteView data) {
  std::vector<Bytes> units;
  std::size_t start = 0;
  bool inUnit = false;
  // Bytes before the first 00 00 01 belong to no unit and are skipped.
  for (std::size_t i = 0; i + 3 <= data.size();) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
      if (inUnit) {
        std::size_t end = i;
        while (end > start && data[end - 1] == 0) --end;
        units.emplace_back(data.begin() + static_cast<std::ptrdiff_t>(start),
                           data.begin() + static_cast<std::ptrdiff_t>(end));
      }
      i += 3;
      start = i;
      inUnit = true;
    } else {
      ++i;
    }
  }
  // The last unit runs to the end of the data and keeps any trailing zeros.
  if (inUnit) units.emplace_back(data.begin() + static_cast<std::ptrdiff_t>(start), data.end());
  return units;
}

enum class NalRole { parameterSet, slice, other };

NalRole roleOf(VideoCodec codec, const Bytes& unit) {
  if (unit.empty()) return NalRole::other;
  if (codec == VideoCodec::h264) {
    // The H.264 NAL type is the low 5 bits; 7 and 8 are SPS and PPS, and 1 to 5 are slices.
    const int type = unit[0] & 0x1F;
    if (type == 7 || type == 8) return NalRole::parameterSet;
    return type >= 1 && type <= 5 ? NalRole::slice : NalRole::other;
  }
  // The HEVC NAL type is in bits 1 to 6 of the first byte; 32 to 34 are VPS, SPS and PPS, and
  // every type below 32 is counted as a slice.
  const int type = (unit[0] >> 1) & 0x3F;
  if (type >= 32 && type <= 34) return NalRole::parameterSet;
  return type < 32 ? NalRole::slice : NalRole::other;
}

}  // namespace

EncodedAccessUnit EncodedAccessUnit::fromAnnexB(VideoCodec codec, bool isKeyFrame, ByteView annexB) {
  EncodedAccessUnit unit;
  unit.codec = codec;
  unit.isKeyFrame = isKeyFrame;
  for (Bytes& nal : annexBUnits(annexB)) {
    switch (roleOf(codec, nal)) {
      case NalRole::parameterSet:
        unit.parameterSets.push_back(std::move(nal));
        break;
      case NalRole::slice:
        // Each slice gets a 4-byte big-endian length in place of its start code.
        appendBigEndian(unit.sampleData, static_cast<std::uint32_t>(nal.size()));
        unit.sampleData.insert(unit.sampleData.end(), nal.begin(), nal.end());
        break;
      // Every other unit is dropped, for example H.264 SEI (type 6).
      case NalRole::other:
        break;
    }
  }
  // Not validated here; a stream with the wrong number of parameter sets or no slices is refused
  // only by serialized or validate.
  return unit;
}

}  // namespace quorvex
