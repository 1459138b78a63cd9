// label: screens
#include "Lumetra_Receiver/ui/receiver_name_editor.h"

#include <gtest/gtest.h>

#include "app/app_model_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

// Each row is checked on its own against the same current name. The refusals are: a connected
// host, streaming, an empty draft, a draft of only blanks (the ideographic space and the line
// separator count as blanks), the current name, and the current name spelled in another Unicode
// normalisation. A change of letter case counts as a new name, and so does any draft when the
// current name is blank.
TEST(ReceiverNameEditorApply, FirstMatchingRuleDecides) {
  const struct {
    const char* name;
    ReceiverNameEditorInput input;
    std::string draft;
    bool canApply;
  } cases[] = {
      {"new name", {"Studio Mac", false, false}, "작업실 iPad", true},
      {"host connected", {"Studio Mac", false, true}, "작업실 iPad", false},
      {"streaming", {"Studio Mac", true, false}, "작업실 iPad", false},
      {"empty", {"Studio Mac", false, false}, "", false},
      {"blanks and line breaks only", {"Studio Mac", false, false}, " \t\n\u3000\u2028 ", false},
      {"same name", {"Studio Mac", false, false}, "Studio Mac", false},
      {"same name, other normalisation",
       {"작업실", false, false},
       "\u110c\u1161\u11a8\u110b\u1165\u11b8\u1109\u1175\u11af",
       false},
      // Untrimmed comparison: the model then reports the name as unchanged.
      {"same name with surrounding blanks", {"Studio Mac", false, false}, "  Studio Mac ", true},
      {"case differs", {"Studio Mac", false, false}, "studio mac", true},
      {"blank current name", {"", false, false}, "Receiver", true},
  };
  for (const auto& c : cases) {
    // Names the failing row in the output, since the rows share one expectation.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReceiverNameEditor::canApplyDraft(c.input, c.draft), c.canApply);
  }
}

// Covers all four combinations of the streaming and pairing-session flags. Only the row with both
// false allows editing.
TEST(ReceiverNameEditorApply, EditingIsOffWhileAHostIsConnectedOrStreaming) {
  EXPECT_TRUE(ReceiverNameEditor::isEditingEnabled({"Mac", false, false}));
  EXPECT_FALSE(ReceiverNameEditor::isEditingEnabled({"Mac", true, false}));
  EXPECT_FALSE(ReceiverNameEditor::isEditingEnabled({"Mac", false, true}));
  EXPECT_FALSE(ReceiverNameEditor::isEditingEnabled({"Mac", true, true}));
}

// Tabs and runs of line breaks each become one space, so "A\tB\n\nC" gives "A B C". A 70-byte name
// keeps its first 63 bytes, and an empty or blank-only name shows "Receiver".
TEST(ReceiverNameEditorDiscoverableName, IsTheAdvertisedFormWithReceiverAsFallback) {
  const struct {
    std::string name;
    std::string shown;
  } cases[] = {
      {"Studio Mac", "Studio Mac"},
      {"", "Receiver"},
      {"   ", "Receiver"},
      {"A\tB\n\nC", "A B C"},
      {std::string(70, 'x'), std::string(63, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReceiverNameEditor::discoverableName(c.name), c.shown);
  }
}

// The editor against the real model, so that what the field shows after a
// commit is what the model made of the draft.
class ReceiverNameEditorCommit : public ::testing::Test {
 protected:
  // Every test starts from a freshly built and started model, which the tests below expect to be
  // named "Studio Mac".
  void SetUp() override { harness.buildAndStart(); }

  // Rebuilt at each call from the live model, in the order name, streaming, session. Each loop
  // case therefore sees the name the previous case left.
  ReceiverNameEditorInput input() const {
    return {harness.model->receiverName(), harness.model->isStreaming(), harness.model->hasPairingSession()};
  }
  // The first action counts renames and hands the draft to the model untouched. The second reads
  // the model's name back, and that is what commitDraft returns for the field to show.
  ReceiverNameEditorActions actions() {
    return {[this](const std::string& name) {
              ++renames;
              harness.model->renameReceiver(name);
            },
            [this] { return harness.model->receiverName(); }};
  }

  quorvex::testing::AppModelHarness harness;
  int renames = 0;
};

// The cases share one model and run in order. After "new name" the trimmed draft of the second
// case equals the current name, so its status differs from the first case's.
TEST_F(ReceiverNameEditorCommit, HandsTheDraftOverAndShowsTheModelsNameAfterwards) {
  const std::string cut = [] {
    std::string name;
    // 24 syllables of 3 bytes each make 72 bytes. The 63-byte cut keeps exactly 21 whole
    // syllables, so the expected text is a plain substr.
    for (int i = 0; i < 24; ++i) name += "작";  // 72 UTF-8 bytes
    return name;
  }();
  const struct {
    const char* name;
    std::string draft;
    std::string fieldAfter;
    std::string status;
  } cases[] = {
      {"new name", "작업실 iPad", "작업실 iPad", "Mac에서 ‘작업실 iPad’ 이름으로 다시 검색됩니다."},
      {"surrounding blanks", "  작업실 iPad  ", "작업실 iPad", "Mac에서 ‘작업실 iPad’ 이름으로 찾을 수 있습니다."},
      {"too long", cut, cut.substr(0, 63), "Mac에서 ‘" + cut.substr(0, 63) + "’ 이름으로 다시 검색됩니다."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReceiverNameEditor::commitDraft(input(), c.draft, false, actions()), c.fieldAfter);
    EXPECT_EQ(harness.model->receiverName(), c.fieldAfter);
    EXPECT_EQ(harness.model->statusMessage(), c.status);
  }
}

// The empty draft, a blank-only draft and the current name are all refused. A nullopt result means
// the field keeps the draft, and neither the rename count nor the status may move.
TEST_F(ReceiverNameEditorCommit, KeepsTheDraftAndCallsNothingWhenItMayNotApply) {
  const std::string status = harness.model->statusMessage();
  for (const std::string draft : {"", "  \n ", "Studio Mac"}) {
    SCOPED_TRACE(draft);
    EXPECT_EQ(ReceiverNameEditor::commitDraft(input(), draft, false, actions()), std::nullopt);
  }
  EXPECT_EQ(renames, 0);
  EXPECT_EQ(harness.model->statusMessage(), status);
}

// The true argument marks a composition in progress, which must block the rename even though "작업"
// alone would be a valid new name.
TEST_F(ReceiverNameEditorCommit, ReturnWhileAnInputMethodComposesHandsNothingOver) {
  // "작업" committed, "실" still in preedit: the draft is half the name.
  EXPECT_EQ(ReceiverNameEditor::commitDraft(input(), "작업", true, actions()), std::nullopt);
  EXPECT_EQ(renames, 0);
  EXPECT_EQ(harness.model->receiverName(), "Studio Mac");
  // Once the syllable is committed the whole name goes over.
  EXPECT_EQ(ReceiverNameEditor::commitDraft(input(), "작업실", false, actions()), "작업실");
}

TEST_F(ReceiverNameEditorCommit, SystemNameRenamesToTheComputersNameOrMacReceiver) {
  // Moves away from "Studio Mac" first, so that the system name is a real change and yields the
  // re-advertising status.
  harness.model->renameReceiver("Other");
  EXPECT_EQ(ReceiverNameEditor::useSystemProvidedName(std::string("Studio Mac"), actions()), "Studio Mac");
  EXPECT_EQ(harness.model->statusMessage(), "Mac에서 ‘Studio Mac’ 이름으로 다시 검색됩니다.");
  // Without a computer name, the fallback name goes to the model.
  EXPECT_EQ(ReceiverNameEditor::useSystemProvidedName(std::nullopt, actions()), "Mac Receiver");
  EXPECT_EQ(harness.model->receiverName(), "Mac Receiver");
}

// With a pairing session open, the draft is refused up front. A forced system-name rename is
// refused by the model, so the field shows the unchanged "Studio Mac" and the status asks the user
// to finish first.
TEST_F(ReceiverNameEditorCommit, WhileAHostIsConnectedTheFieldFallsBackToTheOldName) {
  harness.connectHost();
  ASSERT_TRUE(harness.model->hasPairingSession());
  EXPECT_FALSE(ReceiverNameEditor::canApplyDraft(input(), "작업실"));
  EXPECT_EQ(ReceiverNameEditor::commitDraft(input(), "작업실", false, actions()), std::nullopt);
  // The system-name button is disabled then; should it still fire, the model refuses.
  EXPECT_EQ(ReceiverNameEditor::useSystemProvidedName(std::string("Elsewhere"), actions()), "Studio Mac");
  EXPECT_EQ(harness.model->statusMessage(), "연결 또는 영상 사용을 끝낸 뒤 표시 이름을 바꾸세요.");
}

}  // namespace
}  // namespace quorvex
