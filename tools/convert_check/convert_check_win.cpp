// Runs every conversion path this processor has, as the 32-bit Windows build compiles it,
// against the plain path on random frames: every pixel format, row-flag set, gamma off and
// on, several pitches and unaligned buffers. Each path is also entered with the stack 4 bytes
// off the 16-byte alignment the compiler assumes, as a Win32 callback may enter it. Prints one
// line per path and exits 0 when all agree.
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "video/convert.h"
#include "video/frame_format.h"
#include "video/gamma.h"

namespace {

constexpr int W = 480;
constexpr int H = 272;

struct Job {
  ConvertPath path;
  const uint8_t* frame;
  uint32_t mode;
  const GammaTableSet* gamma;
  uint32_t* texture;
  int32_t pitch;
  uint8_t* capture;
};
Job job;

void RunJob() {
  ConvertFrameOn(job.path, job.frame, job.mode, job.gamma, job.texture, job.pitch);
  if (job.capture) CopyToCaptureImageOn(job.path, job.texture, job.pitch, job.capture);
}

// Calls fn with the stack pointer at 8 mod 16 on entry instead of 12.
void CallMisaligned(void (*fn)()) {
#if defined(__i386__)
  asm volatile(
      "mov %%esp, %%esi\n\t"
      "and $-16, %%esp\n\t"
      "sub $8, %%esp\n\t"
      "call *%0\n\t"
      "mov %%esi, %%esp\n\t"
      :
      : "r"(fn)
      : "esi", "eax", "ecx", "edx", "memory", "cc");
#else
  fn();
#endif
}

}  // namespace

int main() {
  std::mt19937 rng(42);
  std::vector<uint8_t> frameStore(W * H * 4 + 2);
  for (auto& b : frameStore) b = uint8_t(rng());
  const uint8_t* frame = frameStore.data() + 2;
  GammaTableSet gamma;
  BuildGammaTable(180, gamma.red);
  BuildGammaTable(60, gamma.green);
  BuildGammaTable(130, gamma.blue);
  const GammaTableSet* gammaOn = &gamma;
  const uint32_t flagSets[] = {0, FrameOddRows, FrameAlternateRows, FrameRepeatRows,
                               FrameOddRows | FrameAlternateRows | FrameRepeatRows};
  int failures = 0;
  for (int32_t p = 1; p < ConvertPathCount; p++) {
    const ConvertPath path = ConvertPath(p);
    if (!ConvertPathSupported(path)) {
      std::printf("%s: not supported\n", ConvertPathName(path));
      continue;
    }
    int cases = 0, bad = 0;
    for (uint32_t format : {0u, 1u, 2u, 3u, 7u})
      for (uint32_t flags : flagSets)
        for (const GammaTableSet* g : {static_cast<const GammaTableSet*>(nullptr), gammaOn})
          for (int32_t pitch : {480, 512, 483}) {
            const size_t texels = size_t(pitch) * (H + 1) + 1;
            std::vector<uint32_t> want(texels, 0x5A5A5A5Au), got(texels, 0x5A5A5A5Au);
            std::vector<uint8_t> wantCapture(W * H * 3), gotCapture(W * H * 3);
            ConvertFramePlain(frame, format << 4 | flags, g, want.data() + 1, pitch);
            CopyToCaptureImageOn(ConvertPath::Plain, want.data() + 1, pitch, wantCapture.data());
            job = {path, frame, format << 4 | flags, g, got.data() + 1, pitch, gotCapture.data()};
            CallMisaligned(RunJob);
            cases++;
            if (want != got || wantCapture != gotCapture) {
              bad++;
              std::printf("%s: format %u flags %x gamma %d pitch %d differs\n",
                          ConvertPathName(path), format, flags, g != nullptr, pitch);
            }
          }
    std::printf("%s: %d cases, %d differ\n", ConvertPathName(path), cases, bad);
    failures += bad;
  }
  std::printf("best: %s\n", ConvertPathName(BestConvertPath()));
  return failures ? 1 : 0;
}
