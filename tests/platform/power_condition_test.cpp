// label: media-packets
// Thermal pressure and low-power mode read from a sysfs tree of our own.
#include "platform/power_condition.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <unistd.h>

namespace quorvex::platform {
namespace LUMETRA_FILE_LOCAL {

// Builds a throwaway tree shaped like sysfs under the temporary directory; readPowerCondition
// takes its root in place of the real one.
class FakeSysfs {
 public:
  // The pid and a per-process counter make each instance's root distinct, so the fresh FakeSysfs
  // of each loop case never sees files from another case or another test process.
  FakeSysfs() : root_(std::filesystem::temp_directory_path() / ("power-" + std::to_string(::getpid()) + "-" +
                                                                 std::to_string(counter_++))) {
    std::filesystem::create_directories(root_);
  }
  ~FakeSysfs() { std::filesystem::remove_all(root_); }

  // Creates missing parent folders and ends every file with a newline.
  void write(const std::string& relative, const std::string& content) {
    const std::filesystem::path file = root_ / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << content << "\n";
  }
  // A zone at `temperature` with trip points given as type → threshold.
  void zone(int number, long temperature, const std::vector<std::pair<std::string, long>>& trips) {
    // Trip files are numbered by their position in trips, which pairs trip_point_N_type with
    // trip_point_N_temp.
    const std::string dir = "class/thermal/thermal_zone" + std::to_string(number) + "/";
    write(dir + "temp", std::to_string(temperature));
    for (std::size_t i = 0; i < trips.size(); ++i) {
      write(dir + "trip_point_" + std::to_string(i) + "_type", trips[i].first);
      write(dir + "trip_point_" + std::to_string(i) + "_temp", std::to_string(trips[i].second));
    }
  }
  const std::filesystem::path& root() const { return root_; }

 private:
  static inline int counter_ = 0;
  std::filesystem::path root_;
};

TEST(PowerConditionReading, WorstZoneDecidesTheThermalState) {
  const std::vector<std::pair<std::string, long>> trips = {
      {"active", 60000}, {"passive", 80000}, {"hot", 95000}, {"critical", 105000}};
  const struct {
    const char* name;
    long temperature;
    ThermalState expected;
  } cases[] = {
      {"below every trip", 45000, ThermalState::nominal},
      {"fans on", 60000, ThermalState::fair},
      {"throttling", 85000, ThermalState::serious},
      {"hot", 95000, ThermalState::critical},
      {"critical", 120000, ThermalState::critical},
  };
  // Zone 0 stays at 30000, below every trip, so zone 1 decides the state: at 85000 the highest
  // trip reached is passive (80000), expected as serious, and at 95000 hot is reached, expected as
  // critical.
  for (const auto& c : cases) {
    FakeSysfs sysfs;
    sysfs.zone(0, 30000, trips);
    sysfs.zone(1, c.temperature, trips);
    // A cooling device state is present, yet the expected states follow the temperatures alone.
    sysfs.write("class/thermal/cooling_device0/cur_state", "3");
    EXPECT_EQ(readPowerCondition(sysfs.root()).thermalState, c.expected) << c.name;
  }
}

TEST(PowerConditionReading, DisabledTripsAndMissingFilesReadAsNominal) {
  FakeSysfs sysfs;
  // An empty tree reads as nominal and not low-power.
  EXPECT_EQ(readPowerCondition(sysfs.root()).thermalState, ThermalState::nominal);
  EXPECT_FALSE(readPowerCondition(sysfs.root()).isLowPowerModeEnabled);
  // Trips at 0 or below and an unknown type must not raise the state, a type without a temperature
  // is ignored, and zone 2's unreadable temp keeps its 40000 passive trip from counting.
  sysfs.zone(0, 50000, {{"passive", 0}, {"critical", -273000}, {"unknown", 1000}});
  sysfs.write("class/thermal/thermal_zone1/trip_point_0_type", "critical");  // no temperature
  sysfs.zone(2, 50000, {{"passive", 40000}});
  sysfs.write("class/thermal/thermal_zone2/temp", "garbage");
  EXPECT_EQ(readPowerCondition(sysfs.root()).thermalState, ThermalState::nominal);
  // A root that does not exist also reads as nominal rather than failing.
  EXPECT_EQ(readPowerCondition("/nonexistent-sysfs").thermalState, ThermalState::nominal);
}

TEST(PowerConditionReading, LowPowerIsTheLowPowerPlatformProfile) {
  // Of these profiles only the text "low-power" counts as low-power mode.
  for (const auto& [profile, expected] : std::map<std::string, bool>{
           {"low-power", true}, {"balanced", false}, {"performance", false}, {"quiet", false}}) {
    FakeSysfs sysfs;
    sysfs.write("firmware/acpi/platform_profile", profile);
    EXPECT_EQ(readPowerCondition(sysfs.root()).isLowPowerModeEnabled, expected) << profile;
  }
}

}  // namespace
}  // namespace quorvex::platform
