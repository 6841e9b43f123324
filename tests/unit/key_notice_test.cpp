/*
 * Checks how long a key notice stays due, how a newer one replaces it, and that the fixed texts
 * fit and sit in a turned picture.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "app/key_notice.h"

namespace {

TEST(KeyNotice, ShowsForItsTimeAcrossAClockWrapAndTheLatestReplacesTheOne) {
  KeyNotice n;
  EXPECT_EQ(KeyNoticeDue(n, 0), nullptr);  // none yet
  // 4096 ms before the wrap, so the end time is a smaller number than the start and comparing the
  // two directly would fail.
  const uint32_t start = 0xFFFFF000u;      // the millisecond count wraps meanwhile
  ShowKeyNotice(n, NoPictureText, start);
  EXPECT_STREQ(KeyNoticeDue(n, start + KeyNoticeMs - 1), NoPictureText);
  EXPECT_EQ(KeyNoticeDue(n, start + KeyNoticeMs), nullptr);
  ShowScreenshotNotice(n, ".\\Capture\\20270104161430_0.bmp", true, 5);
  EXPECT_STREQ(KeyNoticeDue(n, 6), "Saved Capture\\20270104161430_0.bmp");
  ShowScreenshotNotice(n, ".\\Capture\\20270104161430_1.bmp", false, 7);
  EXPECT_STREQ(KeyNoticeDue(n, 8), "F11: cannot write Capture\\20270104161430_1.bmp");
}

TEST(KeyNotice, LinesFitATurnedPictureAndSitAboveTheReservedLines) {
  for (const char* text : {RecordingOffText, NoPictureText, StopRecordingFirstText,
                           NoSoundInputText, MovieWithoutSoundText}) {
    int length = 0;
    for (const char* p = text;; p++) {
      if (*p == '\n' || !*p) {
        // At 6 pixels a character plus 1, a line may hold 45 characters (271 pixels); 46 would
        // need 277.
        EXPECT_LE(6 * length + 1, 272) << text;
        length = 0;
        if (!*p) break;
      } else {
        length++;
      }
    }
  }
  // Lines are 7 pixels high: 2 reserved plus 2 of text here, 2 plus 1 below.
  EXPECT_EQ(KeyNoticeY(RecordingOffText, 272, 2), 272 - 7 * 4);
  EXPECT_EQ(KeyNoticeY(NoPictureText, 480, 2), 480 - 7 * 3);
}

}  // namespace
