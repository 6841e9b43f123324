// The PSP's screen: the picture size that the link, the video and the captures share.
#pragma once
#include <cstdint>

constexpr int PspWidth = 480;
constexpr int PspHeight = 272;
