// label: hardening
// The trusted-hosts section when the store could not be read: it says so,
// with the store's text, instead of claiming that no host is trusted, and it
// keeps the reset that clears the damage.
#include "Lumetra_Receiver/ui/trusted_hosts_section.h"

#include <gtest/gtest.h>

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

TEST(TrustedHostsSectionReadError, AnUnreadableListIsShownAsSuchWithItsReset) {
  const TrustedHostsSection unreadable =
      TrustedHostsSection::of({.readError = std::string("저장된 신뢰 기기 기록이 손상되었습니다.")});
  EXPECT_FALSE(unreadable.showsEmptyTitle) << "an unreadable list claimed that no host is trusted";
  EXPECT_EQ(unreadable.readErrorText, "저장된 신뢰 기기 기록이 손상되었습니다.");
  EXPECT_TRUE(unreadable.showsReset) << "the one way out of a damaged list was hidden";

  const TrustedHostsSection empty = TrustedHostsSection::of({});
  EXPECT_TRUE(empty.showsEmptyTitle);
  EXPECT_FALSE(empty.readErrorText);
  EXPECT_FALSE(empty.showsReset);

  const TrustedHostsSection listed = TrustedHostsSection::of({.trustedHosts = {{"ID", "Mac", "AA:BB"}}});
  EXPECT_FALSE(listed.showsEmptyTitle);
  EXPECT_TRUE(listed.showsReset);
}

}  // namespace
}  // namespace quorvex
