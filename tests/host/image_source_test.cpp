// An image the host makes rather than holds, and the poll listener.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host.h"

namespace {

TEST(HostImageSource, ImageReadsGoThroughTheReader) {
  host::Host api;
  std::vector<std::pair<u64, size_t>> calls;
  size_t answer = ~size_t(0);  // all asked for
  // Captures by reference, so changing answer later changes what the reader returns. It fills the
  // buffer with the low byte of the offset it was asked for.
  api.setImageSource(1000, [&](u64 offset, void* dst, size_t n) {
    calls.emplace_back(offset, n);
    std::memset(dst, int(offset & 0xFF), n);
    return std::min(n, answer);
  });
  EXPECT_EQ(api.imageSize(), 1000u);
  EXPECT_STREQ(api.InfoStringGet(18), "1000");

  u8 buf[64] = {};
  void* p = buf;
  EXPECT_EQ(api.ImageBufGet(7, &p, 16), 16u);
  EXPECT_EQ(buf[15], 7);
  EXPECT_EQ(api.ImageBufGet(990, &p, 64), 10u) << "cut at the end of the image";
  EXPECT_EQ(api.ImageBufGet(1000, &p, 4), 0u);
  answer = 3;
  EXPECT_EQ(api.ImageBufGet(0, &p, 16), 3u) << "a short read of the source is passed on";
  // Four reads but three calls: the one at offset 1000 is answered without asking the reader.
  ASSERT_EQ(calls.size(), 3u);
  // The length is cut before the reader is called, so it is asked for 10 bytes, not 64.
  EXPECT_EQ(calls[1], (std::pair<u64, size_t>{990, 10}));

  api.setImage(std::vector<u8>(5, 0x11));
  EXPECT_EQ(api.imageSize(), 5u) << "another image replaces the source";
}

TEST(HostImageSource, PollListenerHearsEverySysEvtChk) {
  host::Host api;
  int heard = 0;
  api.onPoll([&] { ++heard; });
  api.stopAfterPolls(3);
  EXPECT_EQ(api.SysEvtChk(), 0);
  EXPECT_EQ(api.SysEvtChk(), 0);
  EXPECT_EQ(api.SysEvtChk(), 1);
  // The listener also hears the poll that answers with a stop.
  EXPECT_EQ(heard, 3);
}

}  // namespace
