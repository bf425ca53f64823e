// The DLL's load-time entry point. The library has nothing to set up or release, so every
// notification (process and thread attach and detach) succeeds.
#if defined(_WIN32)
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
#endif
