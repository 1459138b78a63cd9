// label: screens
// Every fixed text of the streaming, audio-only, camera and setup-settings
// screens must have a glyph for each character in the application font, or
// it shows as empty boxes.
#include <gtest/gtest.h>

#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QStringList>
#include <QVariantMap>

#include "Lumetra_Receiver/ui/audio_only_screen_binding.h"
#include "Lumetra_Receiver/ui/camera_permission_screens_binding.h"
#include "Lumetra_Receiver/ui/connection_policy_card_binding.h"
#include "Lumetra_Receiver/ui/streaming_screen_binding.h"
#include "Lumetra_Receiver/ui/trusted_hosts_section_binding.h"
#include "ui/qt_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

// Strings are appended, map values and list-convertible values are walked recursively, and any
// other type is ignored. Bool values are kept out of the list branch explicitly.
void collect(const QVariant& value, QStringList& texts) {
  if (value.typeId() == QMetaType::QString) {
    texts.append(value.toString());
  } else if (value.typeId() == QMetaType::QVariantMap) {
    for (const QVariant& inner : value.toMap()) collect(inner, texts);
  } else if (value.canConvert<QVariantList>() && value.typeId() != QMetaType::Bool) {
    for (const QVariant& inner : value.toList()) collect(inner, texts);
  }
}

TEST(ScreenTextGlyphs, EveryCharacterIsInTheApplicationFont) {
  // Font metrics need a GUI application instance to exist before any QFont is queried.
  test::guiApplication();
  const QFont font(QStringLiteral("NanumGothic"));
  // QFontInfo reports the family that was actually matched, so a substitute font makes the test
  // skip instead of failing on every character.
  if (QFontInfo(font).family() != QLatin1String("NanumGothic"))
    GTEST_SKIP() << "the NanumGothic font (Debian package fonts-nanum) is not installed";
  const QFontMetrics metrics(font);

  QStringList texts;
  StreamingScreenBinding streaming;
  streaming.setProperty("sessionRoleTitle", QString());
  collect(streaming.texts(), texts);
  collect(streaming.wideControls(), texts);
  collect(streaming.narrowControls(), texts);
  // The status pill text depends on the remote-input flag, so both states are collected. The
  // camera explanation and the policy card are gathered the same way, for each flag or policy
  // value.
  for (bool active : {false, true}) {
    streaming.setProperty("isRemoteInputActive", active);
    collect(streaming.statusPill(), texts);
  }
  AudioOnlyScreenBinding audioOnly;
  collect(audioOnly.texts(), texts);
  CameraPermissionScreensBinding camera;
  collect(camera.texts(), texts);
  for (bool guided : {false, true}) {
    camera.setProperty("usesGuidedHandheldReference", guided);
    texts.append(camera.explanation());
  }
  ConnectionPolicyCardBinding policy;
  collect(policy.texts(), texts);
  for (const char* name : {"automatic", "wiredOnly", "ethernetOnly", "usbOnly", "wirelessOnly"}) {
    policy.setProperty("hasSelectedConnectionPolicy", true);
    policy.setProperty("connectionPolicy", QString::fromLatin1(name));
    collect(policy.tiles(), texts);
    texts.append({policy.badgeText(), policy.footnote()});
  }
  // The badge and footnote have a separate state before any policy is chosen.
  policy.setProperty("hasSelectedConnectionPolicy", false);
  texts.append({policy.badgeText(), policy.footnote()});
  TrustedHostsSectionBinding trust;
  collect(trust.texts(), texts);

  // A floor on the count, so that collect quietly finding nothing cannot let the loop below pass
  // with no checks.
  ASSERT_GT(texts.size(), 60);
  for (const QString& text : texts) {
    // toUcs4 yields whole code points, so a character outside the Basic Multilingual Plane is
    // checked once. A newline only breaks lines and is skipped.
    for (const char32_t character : text.toUcs4()) {
      if (character == U'\n') continue;
      EXPECT_TRUE(metrics.inFontUcs4(character))
          << "U+" << std::hex << static_cast<std::uint32_t>(character) << " of \"" << text.toStdString() << "\"";
    }
  }
}

}  // namespace
}  // namespace quorvex
