// label: clock
#include "core/clock/distributed_audio_clock_estimator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "tests/core/clock/clock_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using clock_test::failureOf;
using Error = DistributedAudioSynchronizationError;
using Exchanges = std::vector<DistributedAudioClockExchange>;

// Host and receiver start far apart, so a host reading used in place of a receiver reading would
// give an offset far outside the expected one.
constexpr std::uint64_t kHostStart = 1'000'000'000'000;
constexpr std::uint64_t kReceiverStart = 5'000'000'000'000;
// One millisecond in nanoseconds.
constexpr std::uint64_t kMillisecond = 1'000'000;

// An exchange whose probe leaves the host at `hostSent`, travels half of
// `roundTrip` each way and is answered at once; the receiver clock reads
// `offset` more than the host clock at that instant (rate 1).
DistributedAudioClockExchange symmetric(std::uint64_t sequence, std::uint64_t hostSent, std::uint64_t roundTrip,
                                        std::int64_t offset = 0) {
  // With rate 1 the receiver advances as much as the host since the start, plus the half round
  // trip, plus the offset. For example, a send at kHostStart + 100 with a 2 ms round trip gives
  // arrival kReceiverStart + 1,000,100. The reply leaves at the arrival time, and the host gets it
  // back one full round trip after sending.
  std::uint64_t arrival = kReceiverStart + (hostSent - kHostStart) + roundTrip / 2 + offset;
  return {sequence, hostSent, arrival, arrival, hostSent + roundTrip};
}

// `count` symmetric exchanges with equal round trips, evenly spread over `span`.
Exchanges evenlySpread(std::size_t count, std::uint64_t span, std::uint64_t roundTrip = 2 * kMillisecond) {
  Exchanges exchanges;
  for (std::size_t i = 0; i < count; ++i) {
    // The spacing uses integer division by count - 1, so the first send is at kHostStart and the
    // last at kHostStart + span. Four over 1 s land at 0, 333,333,333, 666,666,666 and
    // 1,000,000,000 ns. Count must be at least 2.
    exchanges.push_back(symmetric(i + 1, kHostStart + span * i / (count - 1), roundTrip));
  }
  return exchanges;
}

// Exchanges with no network delay from a receiver whose clock runs `rate`
// times the host's; the host midpoints cover `span`.
Exchanges drifting(double rate, std::uint64_t span, std::size_t count = 8, std::uint64_t roundTrip = 0) {
  Exchanges exchanges;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint64_t hostSent = kHostStart + span * i / (count - 1);
    // The host midpoint's distance from the start, scaled by the rate and rounded with llround,
    // gives the receiver reading. For example, at 10 s with rate 1.0001 the receiver has advanced
    // 10,001,000,000 ns.
    double elapsed = static_cast<double>(hostSent + roundTrip / 2 - kHostStart);
    auto arrival = kReceiverStart + static_cast<std::uint64_t>(std::llround(elapsed * rate));
    exchanges.push_back({i + 1, hostSent, arrival, arrival, hostSent + roundTrip});
  }
  return exchanges;
}

std::optional<Error> estimateFailure(const Exchanges& exchanges) {
  // The estimation result is discarded; only whether it throws, and with which
  // DistributedAudioSynchronizationError, matters.
  return failureOf<Error>([&] { DistributedAudioClockEstimator::estimate(exchanges); });
}

TEST(DistributedAudioClockEstimator, AcceptsFourToSixtyFourExchanges) {
  const std::uint64_t second = 1000 * kMillisecond;
  // Three or 65 exchanges are refused and 4 or 64 accepted, so the count must lie in 4 to 64. An
  // empty list gets the same error.
  EXPECT_EQ(estimateFailure(evenlySpread(3, second)), Error::insufficientObservations);
  EXPECT_EQ(estimateFailure(evenlySpread(4, second)), std::nullopt);
  EXPECT_EQ(estimateFailure(evenlySpread(64, second)), std::nullopt);
  EXPECT_EQ(estimateFailure(evenlySpread(65, second)), Error::insufficientObservations);
  EXPECT_EQ(estimateFailure({}), Error::insufficientObservations);
}

TEST(DistributedAudioClockEstimator, ChecksEachExchangeInInputOrderBeforeRejectingOutliers) {
  // Three of the four would be rejected as outliers, yet the duplicate is reported.
  Exchanges duplicate = {symmetric(1, kHostStart, kMillisecond), symmetric(2, kHostStart + 100, 900 * kMillisecond),
                         symmetric(1, kHostStart + 200, 900 * kMillisecond),
                         symmetric(3, kHostStart + 300, 900 * kMillisecond)};
  // The second exchange reuses sequence 1. The duplicate is found during per-exchange checking,
  // before round trips are compared.
  EXPECT_EQ(estimateFailure(duplicate), Error::duplicateSequence);

  Exchanges invalidFirst = evenlySpread(6, 1000 * kMillisecond);
  invalidFirst[2].hostReceivedNanoseconds = invalidFirst[2].hostSentNanoseconds - 1;
  invalidFirst[4].sequence = invalidFirst[3].sequence;
  // Exchange 2 comes back before it was sent, and exchange 4 repeats exchange 3's sequence. The
  // earlier fault, the timestamp order, is the one reported.
  EXPECT_EQ(estimateFailure(invalidFirst), Error::invalidTimestampOrder);

  Exchanges duplicateFirst = evenlySpread(6, 1000 * kMillisecond);
  duplicateFirst[2].sequence = duplicateFirst[1].sequence;
  duplicateFirst[4].sequence = 0;
  // Here the duplicate at index 2 wins over the zero sequence at index 4, again by input position.
  EXPECT_EQ(estimateFailure(duplicateFirst), Error::duplicateSequence);

  Exchanges tooLong = evenlySpread(6, 1000 * kMillisecond);
  tooLong[5].hostReceivedNanoseconds = tooLong[5].hostSentNanoseconds + 1'000'000'001;
  // A round trip of 1,000,000,001 ns, just over one second, gives invalidRoundTrip.
  EXPECT_EQ(estimateFailure(tooLong), Error::invalidRoundTrip);
}

TEST(DistributedAudioClockEstimator, RejectsRoundTripsFarAboveTheMedian) {
  struct Case {
    const char* name;
    std::vector<std::uint64_t> roundTripsMicroseconds;
    std::vector<std::uint64_t> kept;
  };
  // A round trip is kept while it stays within a margin above the median. When every value matches
  // (MAD 0), 0.5 ms above the median is kept and 1 ms above is dropped. In the last row the median
  // is 4500 µs and the MAD 2000 µs. Three MADs put the cut at 10,500 µs, which keeps 7000 and
  // drops 30,000.
  const Case cases[] = {
      {"equal round trips: MAD 0, nothing rejected", {2000, 2000, 2000, 2000, 2000}, {2000, 2000, 2000, 2000, 2000}},
      {"MAD 0: exactly 0.5 ms above the median is kept", {2000, 2000, 2000, 2500, 2000}, {2000, 2000, 2000, 2500, 2000}},
      {"MAD 0: 3 ms against 2 ms is rejected",
       {2000, 2000, 2000, 2000, 3000, 2000, 2000, 2000},
       {2000, 2000, 2000, 2000, 2000, 2000, 2000}},
      {"wide spread: the margin is 3 × MAD",
       {1000, 2000, 3000, 4000, 5000, 6000, 7000, 30000},
       {1000, 2000, 3000, 4000, 5000, 6000, 7000}},
  };
  for (const auto& c : cases) {
    Exchanges exchanges;
    for (std::size_t i = 0; i < c.roundTripsMicroseconds.size(); ++i) {
      // Exchanges 100 ms apart, with the row's round trip converted from microseconds to
      // nanoseconds.
      exchanges.push_back(symmetric(i + 1, kHostStart + i * 100 * kMillisecond, c.roundTripsMicroseconds[i] * 1000));
    }
    std::vector<std::uint64_t> kept;
    for (const auto& e : DistributedAudioClockEstimator::rejectOutliers(exchanges)) {
      // The receiver answers at once, so the network round trip read back equals the input. The
      // comparison also shows that survivors keep their input order.
      kept.push_back(e.networkRoundTripNanoseconds() / 1000);
    }
    EXPECT_EQ(kept, c.kept) << c.name;
  }
}

TEST(DistributedAudioClockEstimator, CountsRejectedOutliersAndNeedsFourSurvivors) {
  Exchanges eight = evenlySpread(8, 1000 * kMillisecond);
  // One 3 ms round trip among 2 ms ones, all others equal, is 1 ms above the median and is
  // rejected.
  eight[5] = symmetric(6, eight[5].hostSentNanoseconds, 3 * kMillisecond);
  auto estimation = DistributedAudioClockEstimator::estimate(eight);
  EXPECT_EQ(estimation.acceptedExchangeCount, 7);
  EXPECT_EQ(estimation.rejectedOutlierCount, 1);

  Exchanges four = evenlySpread(4, 1000 * kMillisecond);
  four[1] = symmetric(2, four[1].hostSentNanoseconds, 3 * kMillisecond);
  // Rejection leaves three of four, and the four-exchange minimum also applies after outliers are
  // removed.
  EXPECT_EQ(estimateFailure(four), Error::insufficientObservations);
}

TEST(DistributedAudioClockEstimator, SpanThresholds) {
  // Zero round trips, so the host midpoints are the send times exactly.
  EXPECT_EQ(estimateFailure(evenlySpread(4, 99'999'999, 0)), Error::observationSpanTooShort);
  // The host midpoints must span at least 100,000,000 ns; one nanosecond less gives
  // observationSpanTooShort.
  EXPECT_EQ(estimateFailure(evenlySpread(4, 100'000'000, 0)), std::nullopt);

  // Below 5 s the rate stays exactly 1, whatever the receiver's drift.
  auto offsetOnly = DistributedAudioClockEstimator::estimate(drifting(1.0002, 4'999'999'999));
  // Exact equality holds because below a 5 s span the rate is set to 1, not fitted.
  EXPECT_EQ(offsetOnly.mapping.receiverNanosecondsPerHostNanosecond, 1.0);
  auto fitted = DistributedAudioClockEstimator::estimate(drifting(1.0002, 5'000'000'000));
  // From a 5 s span on, the rate is fitted: 1.0002 reads as 200 ppm, since drift in ppm is (rate -
  // 1) × 10^6.
  EXPECT_NEAR(fitted.mapping.driftPartsPerMillion(), 200.0, 0.01);
}

TEST(DistributedAudioClockEstimator, FitsRateAndOffsetOfADriftingReceiver) {
  auto estimation = DistributedAudioClockEstimator::estimate(drifting(1.0001, 10'000'000'000));
  const auto& mapping = estimation.mapping;
  // Rate 1.0001 reads as 100 ppm.
  EXPECT_NEAR(mapping.driftPartsPerMillion(), 100.0, 0.001);
  EXPECT_NEAR(mapping.offsetAtReferenceNanoseconds, 0.0, 1.0);
  // The references are the first exchange's midpoint readings. With no network delay, those are
  // kHostStart and kReceiverStart, so the offset there is about 0.
  EXPECT_EQ(mapping.hostReferenceNanoseconds, kHostStart);
  EXPECT_EQ(mapping.receiverReferenceNanoseconds, kReceiverStart);
  // estimateMapping yields the same mapping that estimate wraps with its counts.
  EXPECT_EQ(DistributedAudioClockEstimator::estimateMapping(drifting(1.0001, 10'000'000'000)), mapping);
}

TEST(DistributedAudioClockEstimator, ResultDoesNotDependOnInputOrder) {
  Exchanges exchanges = drifting(0.99995, 20'000'000'000, 12, 3 * kMillisecond);
  // Exchange 4's receiver readings are moved 150 µs late, so one exchange disagrees with the rest
  // and the shuffles test more than a perfect fit.
  exchanges[4].receiverReceivedNanoseconds += 150'000;
  exchanges[4].receiverSentNanoseconds += 150'000;
  auto expected = DistributedAudioClockEstimator::estimate(exchanges);
  // A fixed seed makes the shuffles, and so the test, repeatable.
  std::mt19937_64 generator(7);
  for (int round = 0; round < 5; ++round) {
    std::shuffle(exchanges.begin(), exchanges.end(), generator);
    // Exact equality after every shuffle means the estimate does not depend on the order of its
    // input.
    EXPECT_EQ(DistributedAudioClockEstimator::estimate(exchanges), expected);
  }
}

TEST(DistributedAudioClockEstimator, ZeroRoundTripWeighsLikeOneMicrosecond) {
  // Two exchanges read the receiver 0 ns ahead over a 0 ns round trip, two
  // read it 1000 ns ahead over a 1000 ns one: equal weights average them.
  Exchanges exchanges = {symmetric(1, kHostStart, 0, 0), symmetric(2, kHostStart + 100 * kMillisecond, 1000, 1000),
                         symmetric(3, kHostStart + 200 * kMillisecond, 0, 0),
                         symmetric(4, kHostStart + 300 * kMillisecond, 1000, 1000)};
  // The mean of 0 and 1000 is 500. Treating a 0 ns round trip as 1 µs gives both pairs the same
  // weight.
  EXPECT_NEAR(DistributedAudioClockEstimator::estimate(exchanges).mapping.offsetAtReferenceNanoseconds, 500.0, 1e-6);
}

TEST(DistributedAudioClockEstimator, DriftAndUncertaintyLimits) {
  // 1.0010005 and 0.9989995 are 1000.5 ppm from 1; both are refused, while 999.5 ppm passes, so
  // the limit is 1000 ppm either way.
  EXPECT_EQ(estimateFailure(drifting(1.0010005, 10'000'000'000)), Error::excessiveClockDrift);
  EXPECT_EQ(estimateFailure(drifting(0.9989995, 10'000'000'000)), Error::excessiveClockDrift);
  EXPECT_EQ(estimateFailure(drifting(1.0009995, 10'000'000'000)), std::nullopt);

  // The uncertainty is the median of half round trip plus residual.
  EXPECT_EQ(estimateFailure(evenlySpread(6, 1000 * kMillisecond, 16'200'000)), Error::excessiveClockUncertainty);
  auto atLimit = DistributedAudioClockEstimator::estimate(evenlySpread(6, 1000 * kMillisecond, 16'000'000));
  EXPECT_EQ(atLimit.mapping.uncertaintyMilliseconds, 8.0);
}

TEST(DistributedAudioClockEstimator, WorkedConfidenceValues) {
  // Eight kept of eight over 10 s, drift 100 ppm, uncertainty 2 ms (4 ms round trips).
  auto eight = DistributedAudioClockEstimator::estimate(drifting(1.0001, 10'000'000'000, 8, 4 * kMillisecond));
  EXPECT_NEAR(eight.mapping.uncertaintyMilliseconds, 2.0, 1e-6);
  // The confidence here is √(0.9 × 0.75) ≈ 0.8216.
  EXPECT_NEAR(eight.mapping.confidence, std::sqrt(0.9 * 0.75), 1e-6);
  EXPECT_NEAR(eight.mapping.confidence, 0.8216, 1e-4);

  // Four kept of four, rate 1, uncertainty 0.
  auto four = DistributedAudioClockEstimator::estimate(evenlySpread(4, 1000 * kMillisecond, 0));
  EXPECT_EQ(four.mapping.uncertaintyMilliseconds, 0.0);
  // With rate 1 and no uncertainty, four kept exchanges give exactly 4/6.
  EXPECT_DOUBLE_EQ(four.mapping.confidence, 4.0 / 6.0);

  // Seven of eight kept: the share 7/8 enters, the count factor is already 1.
  Exchanges eightWithOutlier = evenlySpread(8, 1000 * kMillisecond, 0);
  // One 1 ms round trip among zero-length ones is 1 ms above a median of 0 with MAD 0, so it is
  // dropped.
  eightWithOutlier[3] = symmetric(4, eightWithOutlier[3].hostSentNanoseconds, kMillisecond);
  EXPECT_DOUBLE_EQ(DistributedAudioClockEstimator::estimate(eightWithOutlier).mapping.confidence, 7.0 / 8.0);
}

TEST(DistributedAudioClockEstimator, MedianRoundTripRoundsHalvesUp) {
  Exchanges exchanges;
  // Each exchange has no receiver hold, so these are the network round trips. The middle two, 1001
  // and 1002, average 1001.5.
  std::uint64_t roundTrips[] = {1000, 1001, 1002, 1003};
  for (std::uint64_t i = 0; i < 4; ++i) {
    std::uint64_t hostSent = kHostStart + i * 100 * kMillisecond;
    std::uint64_t arrival = kReceiverStart + (hostSent - kHostStart);
    exchanges.push_back({i + 1, hostSent, arrival, arrival, hostSent + roundTrips[i]});
  }
  // The half rounds up, giving 1002.
  EXPECT_EQ(DistributedAudioClockEstimator::estimate(exchanges).medianRoundTripNanoseconds, 1002u);
}

// Uniform in [0, 1) from the generator's raw output, which the standard fixes
// for a given seed (the standard distributions are not reproducible across libraries).
double unit(std::mt19937_64& generator) { return static_cast<double>(generator() >> 11) * 0x1.0p-53; }

TEST(DistributedAudioClockSimulation, JitteredNetworkWithOutliers) {
  constexpr double trueRate = 1.0001;  // 100 ppm
  constexpr double trueOffset = 3'000'000.0;  // 3 ms
  auto receiverAt = [&](std::uint64_t host) {
    double elapsed = static_cast<double>(host - kHostStart);
    // The true receiver clock runs 3 ms ahead of kReceiverStart at the host start and gains 100
    // ppm after that.
    return kReceiverStart + static_cast<std::uint64_t>(std::llround(trueOffset + elapsed * trueRate));
  };

  // A fixed seed makes every drawn value below, including how many late replies are injected, the
  // same on every run.
  std::mt19937_64 generator(20240611);
  Exchanges exchanges;
  std::int64_t injectedOutliers = 0;
  for (std::uint64_t i = 0; i < 64; ++i) {
    // Sends are spread evenly over 60 s, with up to 100 ms of added jitter, so the midpoints are
    // not evenly spaced.
    std::uint64_t hostSent = kHostStart + i * 60'000'000'000 / 63 + static_cast<std::uint64_t>(unit(generator) * 1e8);
    double roundTrip = 1e6 + 2e6 * unit(generator);  // 1 … 3 ms
    // The outbound leg takes 35 % to 65 % of the round trip, so the midpoint assumption is off by
    // up to 15 % of it.
    double outbound = roundTrip * (0.35 + 0.3 * unit(generator));  // split unevenly
    double inbound = roundTrip - outbound;
    if (unit(generator) < 0.1) {
      inbound += 20e6;  // a late reply
      ++injectedOutliers;
    }
    // The hold is drawn in receiver nanoseconds. It is divided by the true rate when added to host
    // time.
    double processing = 50'000 + 450'000 * unit(generator);  // receiver clock
    std::uint64_t arrivalHost = hostSent + static_cast<std::uint64_t>(outbound);
    std::uint64_t receiverReceived = receiverAt(arrivalHost);
    std::uint64_t receiverSent = receiverReceived + static_cast<std::uint64_t>(processing);
    std::uint64_t hostReceived =
        arrivalHost + static_cast<std::uint64_t>(processing / trueRate) + static_cast<std::uint64_t>(inbound);
    exchanges.push_back({i + 1, hostSent, receiverReceived, receiverSent, hostReceived});
  }
  // If the seed injected no late replies, the rejection counts below would not be exercised.
  ASSERT_GT(injectedOutliers, 0);

  auto estimation = DistributedAudioClockEstimator::estimate(exchanges);
  // 20 ms added to a 1 to 3 ms spread puts each late reply far beyond the cut, so exactly the
  // injected ones must be rejected.
  EXPECT_EQ(estimation.rejectedOutlierCount, injectedOutliers);
  EXPECT_EQ(estimation.acceptedExchangeCount, 64 - injectedOutliers);
  EXPECT_NEAR(estimation.mapping.driftPartsPerMillion(), 100.0, 5.0);
  EXPECT_NO_THROW(estimation.mapping.validate());
  // The mapping is checked against the true clock every 5 s across the whole 60 s, to within 300
  // µs.
  for (std::uint64_t host = kHostStart; host <= kHostStart + 60'000'000'000; host += 5'000'000'000) {
    auto mapped = estimation.mapping.receiverTime(host);
    // receiverTime returns nothing when a host time cannot be mapped, which must not happen inside
    // the span.
    ASSERT_TRUE(mapped);
    double error = signedNanosecondDifference(*mapped, receiverAt(host));
    EXPECT_LE(std::fabs(error), 300'000.0) << "at " << (host - kHostStart) / 1'000'000'000 << " s";
  }
}

// Host 1000 maps to receiver 5000 with no offset and rate 1, so host 2000 is due at receiver 6000.
DistributedAudioClockMapping deadlineMapping() { return {1000, 5000, 0, 1.0, 1.0, 1.0}; }

TEST(DistributedAudioPresentationDeadline, ToleranceAndMappingChecks) {
  struct Case {
    double tolerance;
    DistributedAudioClockMapping mapping;
    std::optional<Error> error;
  };
  DistributedAudioClockMapping uncertain = deadlineMapping();
  uncertain.uncertaintyMilliseconds = 9;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Tolerance is in milliseconds and must be finite and within [0, 50]; -0 counts as 0. The last
  // row shows the mapping is validated before the tolerance.
  const Case cases[] = {
      {50.0, deadlineMapping(), std::nullopt},
      {-0.0, deadlineMapping(), std::nullopt},
      {50.0000001, deadlineMapping(), Error::invalidPresentationDeadline},
      {-1.0, deadlineMapping(), Error::invalidPresentationDeadline},
      {nan, deadlineMapping(), Error::invalidPresentationDeadline},
      {std::numeric_limits<double>::infinity(), deadlineMapping(), Error::invalidPresentationDeadline},
      {nan, uncertain, Error::invalidClockMapping},  // the mapping is checked first
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failureOf<Error>([&] { DistributedAudioPresentationDeadline::decide(2000, 0, c.mapping, c.tolerance); }),
              c.error)
        << c.tolerance;
  }
  // Host 1000 lies 999,999,000 ns before this mapping's reference, which would put the receiver
  // time below 0.
  DistributedAudioClockMapping farAhead{1'000'000'000, 1000, 0, 1.0, 1.0, 1.0};
  EXPECT_EQ(failureOf<Error>([&] { DistributedAudioPresentationDeadline::decide(1000, 0, farAhead, 1.0); }),
            Error::invalidPresentationDeadline);  // mapped below receiver time 0
}

TEST(DistributedAudioPresentationDeadline, SchedulesPlaysLateChunksAtOnceOrDropsThem) {
  const std::uint64_t due = 6000;  // host 2000 maps to receiver 6000
  struct Case {
    std::uint64_t now;
    double tolerance;
    DistributedAudioPresentationDecision decision;
  };
  // Before or exactly at the due time, the chunk is scheduled at 6000. Up to the tolerance late,
  // it is scheduled at the current time so it plays at once. Later than that, it is dropped, and
  // the decision carries the lateness in milliseconds: 2,000,000 ns is 2.0 and 1 ns is 0.000001.
  const Case cases[] = {
      {0, 1.0, DistributedAudioPresentationSchedule{due}},
      {due, 0.0, DistributedAudioPresentationSchedule{due}},
      {due + 1'000'000, 1.0, DistributedAudioPresentationSchedule{due + 1'000'000}},
      {due + 2'000'000, 1.0, DistributedAudioPresentationDropLate{2.0}},
      {due + 1, 0.0, DistributedAudioPresentationDropLate{0.000001}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DistributedAudioPresentationDeadline::decide(2000, c.now, deadlineMapping(), c.tolerance), c.decision)
        << c.now;
  }
}

}  // namespace
}  // namespace quorvex
