// label: device-model
#include "core/devices/window_transfer.h"

#include <gtest/gtest.h>

#include <string>

#include "core/codec/json_codec.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using D = WindowTransferDestination;
using O = WindowTransferOutcome;

// kReceiverJson is the exact encoded form of kReceiver, an object with a single rawValue key.
const Uuid kRequestID = *Uuid::parse("A1B2C3D4-E5F6-4711-8899-AABBCCDDEEFF");
const DeviceID kReceiver{*Uuid::parse("11111111-2222-4333-8444-555555555555")};
const std::string kReceiverJson = R"({"rawValue":"11111111-2222-4333-8444-555555555555"})";

// Both enumerations are written as their raw integers. allCases lists them in raw-value order:
// receiverDisplay is 0 and macPrimaryDisplay is 1.
TEST(WindowTransferEnumerations, RawValuesAndTheirLimits) {
  EXPECT_EQ(json::allCases<D>().size(), 2u);
  EXPECT_EQ(json::allCases<D>()[0], D::receiverDisplay);
  EXPECT_EQ(json::allCases<D>()[1], D::macPrimaryDisplay);
  EXPECT_EQ(json::allCases<O>().size(), 5u);
  EXPECT_EQ(json::enumFromRawValue<D>(1), D::macPrimaryDisplay);
  // enumFromRawValue returns nullopt one past the last case (2 for destinations, 5 for outcomes)
  // instead of throwing; only decode turns a bad raw value into a failure.
  EXPECT_EQ(json::enumFromRawValue<D>(2), std::nullopt);
  EXPECT_EQ(json::enumFromRawValue<O>(4), O::moveFailed);
  EXPECT_EQ(json::enumFromRawValue<O>(5), std::nullopt);

  EXPECT_EQ(json::decode<D>("1"), D::macPrimaryDisplay);
  EXPECT_EQ(json::decode<O>("4"), O::moveFailed);
  EXPECT_EQ(json::encode(O::accessibilityPermissionRequired), "1");
  // decode rejects raw values out of range, negative numbers, 256, case names given as strings,
  // fractions and null. An unknown destination therefore never becomes a value.
  for (const char* text : {"2", "-1", "256", "\"receiverDisplay\"", "0.5", "null"}) {
    EXPECT_THROW(json::decode<D>(text), Failure<json::JsonError>) << text;
  }
  for (const char* text : {"5", "255", "-1", "\"moved\""}) {
    EXPECT_THROW(json::decode<O>(text), Failure<json::JsonError>) << text;
  }
}

// Keys are written alphabetically. The response names its identifier requestID, while the request
// names it id.
TEST(WindowTransferRecords, JsonFormAndEquality) {
  const WindowTransferRequest request{kRequestID, kReceiver, D::macPrimaryDisplay};
  const std::string requestJson =
      R"({"destination":1,"id":"A1B2C3D4-E5F6-4711-8899-AABBCCDDEEFF","receiverID":)" + kReceiverJson + "}";
  EXPECT_EQ(json::encode(request), requestJson);
  EXPECT_EQ(json::decode<WindowTransferRequest>(requestJson), request);

  const WindowTransferResponse response{kRequestID, kReceiver, D::macPrimaryDisplay, O::sourceWindowUnavailable};
  const std::string responseJson = R"({"destination":1,"outcome":3,"receiverID":)" + kReceiverJson +
                                   R"(,"requestID":"A1B2C3D4-E5F6-4711-8899-AABBCCDDEEFF"})";
  EXPECT_EQ(json::encode(response), responseJson);
  EXPECT_EQ(json::decode<WindowTransferResponse>(responseJson), response);

  WindowTransferResponse moved = response;
  moved.outcome = O::moved;
  // Equality covers outcome on responses and destination on requests.
  EXPECT_NE(moved, response);
  EXPECT_NE(request, (WindowTransferRequest{kRequestID, kReceiver, D::receiverDisplay}));
}

TEST(WindowTransferRecords, DestinationsAndOutcomesOutOfRangeFailTheRecord) {
  const std::string head = R"({"requestID":"A1B2C3D4-E5F6-4711-8899-AABBCCDDEEFF","receiverID":)" + kReceiverJson;
  // Unknown keys such as extra are ignored. Destination 0 and outcome 4 are the lowest and highest
  // raw values accepted.
  EXPECT_NO_THROW(json::decode<WindowTransferResponse>(head + R"(,"destination":0,"outcome":4,"extra":"x"})"));
  // Any out-of-range or mistyped enum value, or a missing outcome, fails the whole record.
  for (const char* tail : {R"(,"destination":2,"outcome":0})", R"(,"destination":0,"outcome":5})",
                           R"(,"destination":-1,"outcome":0})", R"(,"destination":256,"outcome":0})",
                           R"(,"destination":"receiverDisplay","outcome":0})", R"(,"destination":0})"}) {
    EXPECT_THROW(json::decode<WindowTransferResponse>(head + tail), Failure<json::JsonError>) << tail;
  }
  // A request without receiverID fails to decode.
  EXPECT_THROW(json::decode<WindowTransferRequest>(R"({"id":"A1B2C3D4-E5F6-4711-8899-AABBCCDDEEFF","destination":0})"),
               Failure<json::JsonError>);
}

}  // namespace
}  // namespace quorvex
