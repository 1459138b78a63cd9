// label: screens
#include "Lumetra_Receiver/ui/receiver_support_card.h"

#include <gtest/gtest.h>

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

// Reduces links to their kinds, so a row can check which entries survive and in what order without
// comparing titles.
std::vector<ReceiverSupportLinkKind> kinds(const std::vector<ReceiverSupportLink>& links) {
  std::vector<ReceiverSupportLinkKind> result;
  for (const ReceiverSupportLink& link : links) result.push_back(link.kind);
  return result;
}

TEST(ReceiverSupportCardLinks, PrivacyAndQuestionsHangOffTheDownloadPage) {
  // Given a base that ends in a slash, download is kept as is and privacy is the base plus
  // "privacy". Support is the base without its trailing slash, plus "#faq".
  const ReceiverSupportAddresses addresses = ReceiverSupportCard::addresses("https://example.com/lumetra/");
  EXPECT_EQ(addresses.download, "https://example.com/lumetra/");
  EXPECT_EQ(addresses.privacy, "https://example.com/lumetra/privacy");
  EXPECT_EQ(addresses.support, "https://example.com/lumetra#faq");
}

// links keeps the order download, privacy, support. It drops an entry whose address is empty, has
// no scheme, has a scheme other than http or https, or does not parse. The first row shows plain
// http is accepted. The last row yields an empty list: a space in the host, an empty host and an
// unclosed IPv6 bracket.
TEST(ReceiverSupportCardLinks, ShowsInOrderOnlyEntriesWhoseAddressParses) {
  using enum ReceiverSupportLinkKind;
  const struct {
    const char* name;
    ReceiverSupportAddresses addresses;
    std::vector<ReceiverSupportLinkKind> shown;
  } cases[] = {
      {"all valid",
       {"https://a.example/x", "https://a.example/x/privacy", "http://a.example/x#faq"},
       {download, privacy, support}},
      {"empty privacy", {"https://a.example/x", "", "https://a.example/x#faq"}, {download, support}},
      {"no scheme", {"a.example/x", "https://a.example/p", "https://a.example/q"}, {privacy, support}},
      {"other scheme", {"ftp://a.example/x", "file:///etc/passwd", "https://a.example/q"}, {support}},
      {"not a URL", {"https://exa mple.com", "https://", "http://[::1"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kinds(ReceiverSupportCard::links(c.addresses)), c.shown);
  }
}

TEST(ReceiverSupportCardLinks, RowAndColumnTitlesDifferOnlyForPrivacy) {
  // A base without a trailing slash must still give three parsable addresses.
  const std::vector<ReceiverSupportLink> links =
      ReceiverSupportCard::links(ReceiverSupportCard::addresses("https://example.com/mac"));
  // Stops before the indexing below can read past a shorter vector.
  ASSERT_EQ(links.size(), 3u);
  EXPECT_EQ(links[0].rowTitle, "Mac 다운로드");
  EXPECT_EQ(links[0].columnTitle, "Mac 다운로드");
  EXPECT_EQ(links[0].symbolName, "macbook.and.ipad");
  EXPECT_EQ(links[1].rowTitle, "개인정보");
  EXPECT_EQ(links[1].columnTitle, "개인정보 처리방침");
  EXPECT_EQ(links[1].symbolName, "hand.raised.fill");
  EXPECT_EQ(links[2].rowTitle, "고객지원");
  EXPECT_EQ(links[2].columnTitle, "고객지원");
  EXPECT_EQ(links[2].symbolName, "questionmark.circle.fill");
}

// The widths plus 10 between neighbours must be no more than the space available, and equality
// counts as fitting. For example, 100+80+90 plus two gaps is 290, so 290 fits and 289.5 does not.
// 100+80 plus one gap is 190. A single button needs no gap, and an empty list fits in 0.
TEST(ReceiverSupportCardLinks, RowIsChosenWhileItsButtonsAndSpacingFit) {
  const struct {
    std::vector<double> widths;
    double available;
    bool row;
  } cases[] = {
      {{100, 80, 90}, 290, true},
      {{100, 80, 90}, 289.5, false},
      {{100, 80, 90}, 600, true},
      {{100, 80}, 190, true},
      {{100, 80}, 189, false},
      {{120}, 120, true},
      {{}, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.available);
    EXPECT_EQ(ReceiverSupportCard::linksFitInRow(c.widths, c.available), c.row);
  }
}

// A missing version or build is written as an em dash; each part is replaced on its own.
TEST(ReceiverSupportCardVersion, MissingPartsReadAsEmDashes) {
  const struct {
    std::optional<std::string> version;
    std::optional<std::string> build;
    const char* text;
  } cases[] = {
      {"1.2", "34", "버전 1.2 (34)"},
      {std::nullopt, std::nullopt, "버전 — (—)"},
      {"1.2", std::nullopt, "버전 1.2 (—)"},
      {std::nullopt, "34", "버전 — (34)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string text = ReceiverSupportCard::versionText(c.version, c.build);
    EXPECT_EQ(text, c.text);
    // The accessibility label is the visible text with a fixed prefix and a space in front, so it
    // is built from the exact string shown.
    EXPECT_EQ(ReceiverSupportCard::versionAccessibilityLabel(text), std::string("앱 ") + c.text);
  }
}

}  // namespace
}  // namespace quorvex
