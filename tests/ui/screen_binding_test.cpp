// label: screens
#include "Lumetra_Receiver/ui/screen_binding.h"

#include <gtest/gtest.h>

#include <QMetaProperty>
#include <QVariant>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Lumetra_Receiver/ui/audio_only_screen_binding.h"
#include "Lumetra_Receiver/ui/calibration_marker_board_binding.h"
#include "Lumetra_Receiver/ui/camera_permission_screens_binding.h"
#include "Lumetra_Receiver/ui/connection_policy_card.h"
#include "Lumetra_Receiver/ui/connection_policy_card_binding.h"
#include "Lumetra_Receiver/ui/receiver_name_editor_binding.h"
#include "Lumetra_Receiver/ui/receiver_pairing_cards_binding.h"
#include "Lumetra_Receiver/ui/receiver_setup_screen_binding.h"
#include "Lumetra_Receiver/ui/receiver_support_card_binding.h"
#include "Lumetra_Receiver/ui/streaming_screen_binding.h"
#include "Lumetra_Receiver/ui/trusted_hosts_section_binding.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

// One fresh instance of each binding, owned by the vector. A binding class left out of this list
// escapes the property checks below.
std::vector<std::unique_ptr<QObject>> everyBinding() {
  std::vector<std::unique_ptr<QObject>> bindings;
  bindings.push_back(std::make_unique<AudioOnlyScreenBinding>());
  bindings.push_back(std::make_unique<CalibrationMarkerBoardBinding>());
  bindings.push_back(std::make_unique<CameraPermissionScreensBinding>());
  bindings.push_back(std::make_unique<ConnectionPolicyCardBinding>());
  bindings.push_back(std::make_unique<ReceiverNameEditorBinding>());
  bindings.push_back(std::make_unique<ReceiverPairingCardsBinding>());
  bindings.push_back(std::make_unique<ReceiverSetupScreenBinding>());
  bindings.push_back(std::make_unique<ReceiverSupportCardBinding>());
  bindings.push_back(std::make_unique<StreamingScreenBinding>());
  bindings.push_back(std::make_unique<TrustedHostsSectionBinding>());
  return bindings;
}

// A property announced through a signal of the shared base is resolved by
// name at run time; one QML cannot find would leave its bindings stale.
TEST(ScreenBindingProperties, EveryPropertyIsConstantOrHasASignalQmlCanFind) {
  for (const auto& binding : everyBinding()) {
    const QMetaObject* meta = binding->metaObject();
    for (int index = QObject::staticMetaObject.propertyCount(); index < meta->propertyCount(); ++index) {
      const QMetaProperty property = meta->property(index);
      SCOPED_TRACE(std::string(meta->className()) + "." + property.name());
      // A constant property has no notify signal to check, but it must also refuse writes.
      if (property.isConstant()) {
        EXPECT_FALSE(property.isWritable());
        continue;
      }
      // A failing ASSERT returns from the whole test, so the bindings after this one go unchecked
      // until it passes.
      ASSERT_TRUE(property.hasNotifySignal());
      EXPECT_TRUE(property.notifySignal().isValid());
      // Looking the signal up by its signature must land on the same index that the property
      // records. Both are QMetaObject lookups on the binding's own meta object.
      EXPECT_EQ(meta->indexOfSignal(property.notifySignal().methodSignature().constData()),
                property.notifySignalIndex());
    }
  }
}

// Derived values are announced by changed. The inputs gridWidth and trustedHosts are announced by
// inputChanged. surface and boardWidth have signals of their own. gridWidth and the gridColumns
// derived from it therefore use different signals.
TEST(ScreenBindingProperties, EachKindOfValueIsAnnouncedByItsSignal) {
  const struct {
    std::unique_ptr<QObject> binding;
    const char* property;
    const char* signal;
  } cases[] = {
      {std::make_unique<ReceiverNameEditorBinding>(), "receiverName", "changed"},
      {std::make_unique<ReceiverNameEditorBinding>(), "canApply", "changed"},
      {std::make_unique<ReceiverSupportCardBinding>(), "shortVersion", "changed"},
      {std::make_unique<AudioOnlyScreenBinding>(), "readySessionRoles", "changed"},
      {std::make_unique<AudioOnlyScreenBinding>(), "roleSymbol", "changed"},
      {std::make_unique<CameraPermissionScreensBinding>(), "explanation", "changed"},
      {std::make_unique<ConnectionPolicyCardBinding>(), "gridWidth", "inputChanged"},
      {std::make_unique<ConnectionPolicyCardBinding>(), "gridColumns", "changed"},
      {std::make_unique<TrustedHostsSectionBinding>(), "trustedHosts", "inputChanged"},
      {std::make_unique<StreamingScreenBinding>(), "statusPill", "changed"},
      {std::make_unique<StreamingScreenBinding>(), "surface", "surfaceChanged"},
      {std::make_unique<CalibrationMarkerBoardBinding>(), "boardWidth", "boardWidthChanged"},
  };
  for (const auto& c : cases) {
    const QMetaObject* meta = c.binding->metaObject();
    SCOPED_TRACE(std::string(meta->className()) + "." + c.property);
    // indexOfProperty returns -1 for an unknown name; the ASSERT stops before property(-1) is
    // used.
    const int index = meta->indexOfProperty(c.property);
    ASSERT_GE(index, 0);
    // Only the signal name is compared, not its parameter list.
    EXPECT_EQ(meta->property(index).notifySignal().name(), QByteArray(c.signal));
  }
}

TEST(ScreenBindingProperties, FixedTextsAreConstantAndReadTheControllersText) {
  const struct {
    std::unique_ptr<QObject> binding;
    const char* property;
    QString text;
  } cases[] = {
      {std::make_unique<ReceiverNameEditorBinding>(), "applyTitle", QStringLiteral("적용")},
      {std::make_unique<ReceiverPairingCardsBinding>(), "approveTitle", QStringLiteral("연결 허용")},
      {std::make_unique<ReceiverSetupScreenBinding>(), "footerText", QStringLiteral("PIN + 이 기기의 승인으로 보호됨")},
      {std::make_unique<ReceiverSupportCardBinding>(), "title", QStringLiteral("정보 및 지원")},
      {std::make_unique<CalibrationMarkerBoardBinding>(), "instruction",
       QStringLiteral("카메라 기기에서 QR과 흰색 바깥 테두리 전체가 보이게 맞추세요.")},
  };
  for (const auto& c : cases) {
    const QMetaObject* meta = c.binding->metaObject();
    SCOPED_TRACE(std::string(meta->className()) + "." + c.property);
    // For a missing name, property(-1) gives an invalid QMetaProperty, which the ASSERT below
    // catches.
    const QMetaProperty property = meta->property(meta->indexOfProperty(c.property));
    ASSERT_TRUE(property.isValid());
    EXPECT_TRUE(property.isConstant());
    // QObject::setProperty returns false for a declared property without a setter. The read that
    // follows confirms the text was left as it was.
    EXPECT_FALSE(c.binding->setProperty(c.property, QStringLiteral("other")));
    EXPECT_EQ(c.binding->property(c.property).toString(), c.text);
  }
}

// QML writes a bound input again whenever what it is bound to is announced;
// re-announcing an unchanged input would re-read every derived value.
TEST(ScreenBindingInputs, OnlyAWriteThatChangesAnInputIsAnnounced) {
  ReceiverSupportCardBinding support;
  ReceiverSetupScreenBinding setup;
  int changes = 0;
  // Both bindings feed the same counter through the shared base signal.
  QObject::connect(&support, &ScreenBinding::changed, [&] { ++changes; });
  QObject::connect(&setup, &ScreenBinding::changed, [&] { ++changes; });
  const struct {
    const char* name;
    std::function<void()> write;
    int changesAfter;
  } steps[] = {
      {"width as held", [&] { setup.setAvailableWidth(0); }, 0},
      {"new width", [&] { setup.setAvailableWidth(640); }, 1},
      {"same width again", [&] { setup.setAvailableWidth(640); }, 1},
      {"flag as held", [&] { setup.setHasApprovalPeer(false); }, 1},
      {"flag raised", [&] { setup.setHasApprovalPeer(true); }, 2},
      {"missing version stays missing", [&] { support.setShortVersion(QVariant()); }, 2},
      {"version given", [&] { support.setShortVersion(QStringLiteral("1.2")); }, 3},
      {"same version through QML", [&] { support.setProperty("shortVersion", QStringLiteral("1.2")); }, 3},
      {"version taken away", [&] { support.setShortVersion(QVariant()); }, 4},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.write();
    EXPECT_EQ(changes, step.changesAfter);
  }
  // Confirms the last effective writes were kept and the no-op writes left them untouched.
  EXPECT_EQ(setup.availableWidth(), 640);
  EXPECT_FALSE(support.shortVersion().isValid());
}

TEST(ScreenBindingInputs, AnInputQmlWritesIsRecomputedBeforeTheValuesAreAnnounced) {
  ConnectionPolicyCardBinding card;
  std::vector<int> columnsAnnounced;
  // Reading gridColumns inside the slot records the value as it stands at emit time. It only
  // matches forWidth when the recompute came before the signal.
  QObject::connect(&card, &ScreenBinding::changed, [&] { columnsAnnounced.push_back(card.gridColumns()); });
  ASSERT_TRUE(card.setProperty("gridWidth", 500.0));
  // Repeats 500, which must not add a second entry.
  ASSERT_TRUE(card.setProperty("gridWidth", 500.0));
  ASSERT_TRUE(card.setProperty("gridWidth", 80.0));
  const std::vector<int> expected = {ConnectionPolicyGrid::forWidth(500).columns,
                                     ConnectionPolicyGrid::forWidth(80).columns};
  EXPECT_EQ(columnsAnnounced, expected);
  // Makes sure the two widths give different column counts, so the order of the recorded values
  // can actually be told apart.
  EXPECT_NE(columnsAnnounced[0], columnsAnnounced[1]);
}

}  // namespace
}  // namespace quorvex
