// label: ranging-geometry
#include "core/ranging/acoustic_distance_matrix.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/codec/json_codec.h"
#include "tests/core/ranging/ranging_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using namespace ranging_test;
using E = SpatialPositioningError;
using Builder = AcousticDistanceMatrixBuilder;
using Solver = AcousticLinearOrderSolver;
using Exchanges = std::vector<BidirectionalAcousticExchange>;

// Returns the SpatialPositioningError the build throws, or nullopt when the build succeeds.
std::optional<E> buildFailure(const std::vector<DeviceID>& participants, const Exchanges& exchanges,
                              const Uuid& session = kSession) {
  return failureOf<E>([&] { Builder::build(session, participants, exchanges); });
}

// Forward estimates 2.00 and 2.02 average to 2.01 and reverse ones to 2.05, so the pair distance
// is their mean, 2.03. The tolerance 0.5075 is a quarter of 2.03.
TEST(AcousticDistanceMatrixBuilder, BothDirectionsAveragedWithTheirAgreement) {
  const AcousticDistanceMatrix matrix =
      Builder::build(kSession, {A, B},
                     {exchangeOf(A, B, 2.00), exchangeOf(B, A, 2.04), exchangeOf(A, B, 2.02), exchangeOf(B, A, 2.06)});
  ASSERT_EQ(matrix.pairs.size(), 1u);
  const AcousticPairDistance& pair = matrix.pairs[0];
  EXPECT_EQ(pair.firstID, A);
  EXPECT_EQ(pair.secondID, B);
  EXPECT_NEAR(pair.distanceMeters, 2.03, 1e-9);
  // Directions 2.01 and 2.05 differ by 0.04 of a 0.5075 m tolerance.
  EXPECT_NEAR(pair.confidence, 1 - 0.04 / 0.5075, 1e-9);
  EXPECT_NEAR(pair.confidence, 0.9212, 5e-5);
  // sampleCount counts every exchange in both directions.
  EXPECT_EQ(pair.sampleCount, 4);
  // With one pair, the matrix confidence is exactly that pair's confidence.
  EXPECT_EQ(matrix.confidence, pair.confidence);
  EXPECT_EQ(matrix.sessionID, kSession);
  EXPECT_EQ(matrix.participantIDs, (std::vector<DeviceID>{A, B}));
}

TEST(AcousticDistanceMatrixBuilder, AnOutlierFarFromTheDirectionsMedianIsDropped) {
  // Forward: median 2.015, deviation 0.01, so only estimates within 4 cm
  // count: 2.00, 2.01 and 2.02 give 2.01 with 0.8 × 3/4 = 0.6 confidence.
  const AcousticDistanceMatrix matrix = Builder::build(
      kSession, {A, B},
      {exchangeOf(A, B, 2.00, 0.8), exchangeOf(A, B, 2.01, 0.8), exchangeOf(A, B, 2.02, 0.8),
       exchangeOf(A, B, 3.00, 0.8), exchangeOf(B, A, 2.01, 0.6), exchangeOf(B, A, 2.01, 0.6)});
  // Only the forward direction has an outlier. Both directions end at 2.01 with confidence 0.6, so
  // full agreement leaves 0.6.
  const AcousticPairDistance& pair = matrix.pairs[0];
  EXPECT_NEAR(pair.distanceMeters, 2.01, 1e-9);
  EXPECT_NEAR(pair.confidence, 0.6, 1e-9);
  // The dropped 3.00 estimate still counts toward sampleCount.
  EXPECT_EQ(pair.sampleCount, 6);
}

// Pairs are stored by the participants' order C, A, B, with the earlier participant first: C-A,
// C-B, A-B.
TEST(AcousticDistanceMatrixBuilder, PairsFollowTheParticipantOrderAndTheMatrixTakesTheWeakest) {
  const AcousticDistanceMatrix matrix = Builder::build(
      kSession, {C, A, B},
      {exchangeOf(A, B, 1.0), exchangeOf(B, A, 1.0), exchangeOf(A, B, 1.0), exchangeOf(B, A, 1.0),
       exchangeOf(C, B, 2.0), exchangeOf(B, C, 2.0, 0.5), exchangeOf(C, B, 2.0), exchangeOf(B, C, 2.0, 0.5),
       exchangeOf(A, C, 3.0), exchangeOf(C, A, 3.0), exchangeOf(A, C, 3.0), exchangeOf(C, A, 3.0)});
  ASSERT_EQ(matrix.pairs.size(), 3u);
  const struct {
    DeviceID first, second;
    double meters;
  } expected[] = {{C, A, 3.0}, {C, B, 2.0}, {A, B, 1.0}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(matrix.pairs[i].firstID, expected[i].first) << i;
    EXPECT_EQ(matrix.pairs[i].secondID, expected[i].second) << i;
    EXPECT_NEAR(matrix.pairs[i].distanceMeters, expected[i].meters, 1e-9) << i;
  }
  // Only the C-B pair has a direction at 0.5. The expected √0.5 matches √(1 × 0.5) for its two
  // directions, and the matrix keeps the lowest pair confidence.
  EXPECT_NEAR(matrix.confidence, std::sqrt(0.5), 1e-9);
  // Lookup finds the stored C-B pair even when the IDs are given in the other order.
  EXPECT_NEAR(matrix.pair(B, C)->distanceMeters, 2.0, 1e-9);
  EXPECT_TRUE(matrix.pairs[0].involves(A));
  EXPECT_FALSE(matrix.pairs[0].involves(B));
  // A pair with a device outside the matrix gives nullptr.
  EXPECT_EQ(matrix.pair(A, D), nullptr);
  // The matrix must survive a JSON round trip unchanged.
  payload_test::expectRoundTrip(matrix);
}

// The tolerance is a quarter of the directions' mean, with a 0.2 m floor. For 1.0 and 1.3 the mean
// is 1.15, so the tolerance is 0.2875, and the 0.3 gap exceeds it.
TEST(AcousticDistanceMatrixBuilder, DirectionsThatDisagreeBeyondAQuarterOfTheirMean) {
  auto between = [](double forward, double reverse) {
    return Exchanges{exchangeOf(A, B, forward), exchangeOf(A, B, forward), exchangeOf(B, A, reverse),
                     exchangeOf(B, A, reverse)};
  };
  EXPECT_EQ(buildFailure({A, B}, between(1.0, 1.3)), E::inconsistentBidirectionalRange);
  // Below 0.8 m the 0.2 m floor holds: 15 cm apart leave an agreement of 1/4.
  const AcousticDistanceMatrix close = Builder::build(kSession, {A, B}, between(0.30, 0.45));
  // Mean 0.375 gives a quarter of only 0.094, so the 0.2 floor applies: 1 - 0.15/0.2 = 0.25.
  EXPECT_NEAR(close.pairs[0].confidence, 0.25, 1e-9);
  EXPECT_NEAR(close.pairs[0].distanceMeters, 0.375, 1e-9);
}

// Rows follow the order in which the builder is expected to check. Each faulty input changes one
// exchange of a complete two-by-two set.
TEST(AcousticDistanceMatrixBuilder, RefusalsInOrder) {
  const Uuid otherSession = payload_test::uuid("0711E500-0000-4000-8000-000000000000");
  const DeviceID nil{};
  Exchanges complete{exchangeOf(A, B, 1), exchangeOf(A, B, 1), exchangeOf(B, A, 1), exchangeOf(B, A, 1)};
  Exchanges repeated = complete;
  // Copying a challenge ID onto another exchange makes a repeated challenge.
  repeated[2].challengeID = repeated[1].challengeID;
  Exchanges foreign = complete;
  foreign[3].sessionID = otherSession;
  Exchanges invalid = complete;
  // An out-of-range signal-to-noise ratio is expected to come back as invalidTiming.
  invalid[0].signalToNoiseRatioDB = 121;
  Exchanges tooShort = complete;
  // A round trip equal to the responder's turnaround leaves no flight time.
  tooShort[1].initiatorRoundTripSamples = tooShort[1].responderTurnaroundSamples;
  Exchanges oneForward = complete;
  oneForward.erase(oneForward.begin());
  Exchanges stranger = complete;
  stranger.push_back(exchangeOf(A, C, 1));
  // Default exchanges would each fail their own checks, so expecting tooManyExchanges shows the
  // count of 129 is checked first.
  Exchanges tooMany(129, BidirectionalAcousticExchange{});
  // A-B and B-C are ranged both ways, but A-C never is.
  Exchanges noAToC = complete;
  for (int i = 0; i < 2; ++i) {
    noAToC.push_back(exchangeOf(B, C, 1));
    noAToC.push_back(exchangeOf(C, B, 1));
  }

  const struct {
    const char* why;
    Uuid session;
    std::vector<DeviceID> participants;
    Exchanges exchanges;
    std::optional<E> expected;
  } rows[] = {
      {"two of each direction", kSession, {A, B}, complete, std::nullopt},
      {"nil session", Uuid{}, {A, B}, complete, E::invalidSessionID},
      {"one participant", kSession, {A}, complete, E::invalidParticipantCount},
      {"five participants", kSession, {A, B, C, D, payload_test::device("EEEEEEEE-0000-4000-8000-000000000005")},
       complete, E::invalidParticipantCount},
      {"a participant twice", kSession, {A, B, A}, complete, E::duplicateParticipant},
      {"a nil participant", kSession, {A, nil}, complete, E::unknownParticipant},
      {"129 exchanges before any is looked at", kSession, {A, B}, tooMany, E::tooManyExchanges},
      {"an exchange's own fault", kSession, {A, B}, invalid, E::invalidTiming},
      {"another session's exchange", kSession, {A, B}, foreign, E::invalidSessionID},
      {"an exchange with a stranger", kSession, {A, B}, stranger, E::unknownParticipant},
      {"a repeated challenge", kSession, {A, B}, repeated, E::duplicateChallenge},
      {"an exchange without flight", kSession, {A, B}, tooShort, E::invalidTiming},
      {"one estimate in a direction", kSession, {A, B}, oneForward, E::missingBidirectionalSamples},
      {"a pair never ranged", kSession, {A, B, C}, noAToC, E::incompleteDistanceMatrix},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(buildFailure(row.participants, row.exchanges, row.session), row.expected) << row.why;
  }
}

// Builds a three-device matrix directly, without the builder. Its pairs are A-B, A-C and B-C, each
// with four samples and one shared confidence.
AcousticDistanceMatrix lineOf(double ab, double bc, double ac, double confidence = 1) {
  return {kSession,
          {A, B, C},
          {{A, B, ab, confidence, 4}, {A, C, ac, confidence, 4}, {B, C, bc, confidence, 4}},
          confidence};
}

// With A-B and B-C at 1 and A-C at 2, B sits midway. The fit is exact, so the solution keeps the
// matrix confidence 0.9.
TEST(AcousticLinearOrderSolver, ThreeDevicesOnALineAndTheirMirror) {
  const AcousticDistanceMatrix matrix = lineOf(1, 1, 2, 0.9);
  const AcousticOrderSolution solution = Solver::solve(matrix);
  EXPECT_EQ(solution.primaryOrder, (std::vector<DeviceID>{A, B, C}));
  EXPECT_EQ(solution.mirroredOrder, (std::vector<DeviceID>{C, B, A}));
  EXPECT_EQ(solution.normalizedFitError, 0);
  EXPECT_EQ(solution.confidence, 0.9);
  // The two competitors put an end device in the middle: √(4/3) each.
  EXPECT_NEAR(Solver::normalizedFitError({A, C, B}, matrix), 1.1547, 5e-5);
  EXPECT_NEAR(Solver::normalizedFitError({B, A, C}, matrix), 1.1547, 5e-5);
  payload_test::expectRoundTrip(solution);

  // Stretching A-C to 2.1 gives a fit error of about 0.0275. Confidence falls by error/0.3: 1 -
  // 0.0917 ≈ 0.9083.
  const AcousticOrderSolution stretched = Solver::solve(lineOf(1, 1, 2.1));
  EXPECT_NEAR(stretched.normalizedFitError, 0.0275, 5e-5);
  EXPECT_NEAR(stretched.confidence, 1 - stretched.normalizedFitError / 0.3, 1e-12);
  EXPECT_LE(stretched.confidence, 0.9084);
}

TEST(AcousticLinearOrderSolver, OrdersAreScoredInEveryOrientationOnce) {
  // The true order B, A, C is written with its smaller end first.
  const AcousticOrderSolution solution = Solver::solve(lineOf(1, 2, 1));
  // A-C and A-B are 1 and B-C is 2, so A is in the middle.
  EXPECT_EQ(solution.primaryOrder, (std::vector<DeviceID>{B, A, C}));
  const AcousticOrderSolution reversed = Solver::solve(lineOf(2, 1, 1));
  // With A-B now the longest pair, C is in the middle and the order begins with A.
  EXPECT_EQ(reversed.primaryOrder, (std::vector<DeviceID>{A, C, B}));

  // Four devices along a line at 0, 1, 2.5 and 4 m, listed out of order.
  std::vector<std::pair<DeviceID, double>> at{{C, 2.5}, {A, 0}, {D, 4}, {B, 1}};
  // Pairs are built in the listed order C, A, D, B, so their first and second IDs do not follow
  // the line. The solver must still find A, B, C, D.
  AcousticDistanceMatrix four{kSession, {C, A, D, B}, {}, 1};
  for (std::size_t i = 0; i < at.size(); ++i) {
    for (std::size_t j = i + 1; j < at.size(); ++j) {
      four.pairs.push_back({at[i].first, at[j].first, std::abs(at[i].second - at[j].second), 1, 4});
    }
  }
  const AcousticOrderSolution line = Solver::solve(four);
  EXPECT_EQ(line.primaryOrder, (std::vector<DeviceID>{A, B, C, D}));
  EXPECT_EQ(line.mirroredOrder, (std::vector<DeviceID>{D, C, B, A}));
  EXPECT_NEAR(line.normalizedFitError, 0, 1e-12);
}

TEST(AcousticLinearOrderSolver, TwoDevicesNeedNoMarginAndBadMatricesAreRefused) {
  // Two devices always fit a line exactly. The order is A, B even though the participants are
  // given as B, A.
  const AcousticOrderSolution pair = Solver::solve({kSession, {B, A}, {{B, A, 3, 0.7, 4}}, 0.7});
  EXPECT_EQ(pair.primaryOrder, (std::vector<DeviceID>{A, B}));
  EXPECT_EQ(pair.normalizedFitError, 0);
  EXPECT_EQ(pair.confidence, 0.7);

  // The first three matrices are expected to be refused as incomplete: one is missing a pair, one
  // has a zero distance, and one names a device outside the participants.
  AcousticDistanceMatrix missing = lineOf(1, 1, 2);
  missing.pairs.pop_back();
  AcousticDistanceMatrix zero = lineOf(1, 1, 2);
  zero.pairs[2].distanceMeters = 0;
  AcousticDistanceMatrix elsewhere = lineOf(1, 1, 2);
  elsewhere.pairs[1].secondID = D;
  const struct {
    const char* why;
    AcousticDistanceMatrix matrix;
    std::optional<E> expected;
  } rows[] = {
      {"a missing pair before any order is scored", missing, E::incompleteDistanceMatrix},
      {"a pair of no length", zero, E::incompleteDistanceMatrix},
      {"a pair naming a stranger", elsewhere, E::incompleteDistanceMatrix},
      {"a triangle fits no line", lineOf(1, 1, 1), E::ambiguousTopology},
      // C nearly on top of B: A, B, C and A, C, B fit equally well.
      {"two orders within the margin", lineOf(1, 0.03, 1), E::ambiguousTopology},
      {"a nil session", AcousticDistanceMatrix{Uuid{}, {A, B}, {{A, B, 1, 1, 4}}, 1}, E::invalidSessionID},
      {"a participant twice", AcousticDistanceMatrix{kSession, {A, A}, {{A, A, 1, 1, 4}}, 1},
       E::duplicateParticipant},
  };
  // Each row expects the given refusal, or nullopt when solving succeeds.
  for (const auto& row : rows) {
    EXPECT_EQ(failureOf<E>([&] { Solver::solve(row.matrix); }), row.expected) << row.why;
  }
}

// Builder output feeds the solver directly. C-A at 1.5 equals A-B 0.7 plus B-C 0.8, so B lies
// between A and C. Each reverse estimate is 1 cm longer than its forward one.
TEST(AcousticLinearOrderSolver, RangedExchangesBecomeAnOrder) {
  Exchanges exchanges;
  auto both = [&](const DeviceID& x, const DeviceID& y, double meters) {
    for (int i = 0; i < 2; ++i) {
      exchanges.push_back(exchangeOf(x, y, meters, 0.95));
      exchanges.push_back(exchangeOf(y, x, meters + 0.01, 0.95));
    }
  };
  both(C, A, 1.5);
  both(A, B, 0.7);
  both(B, C, 0.8);
  // Participants are listed B, C, A, yet the primary order still comes out as A, B, C.
  const AcousticOrderSolution solution = Solver::solve(Builder::build(kSession, {B, C, A}, exchanges));
  EXPECT_EQ(solution.primaryOrder, (std::vector<DeviceID>{A, B, C}));
  EXPECT_GT(solution.confidence, 0.9);
}

}  // namespace
}  // namespace quorvex
