// A d3d9.dll whose Direct3DCreate9 returns null: placed beside quovix.exe (with the
// d3d9=n override) it makes the presenter's first start-up step fail for real.
#include <windows.h>

extern "C" __declspec(dllexport) void* WINAPI Direct3DCreate9(UINT) { return nullptr; }
