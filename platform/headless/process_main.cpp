// The process main() of the viewer when no screen backend is linked: the
// program's own main runs on the main thread.
#include "platform/core/pm.h"

int main(int argc, char** argv) { return lumivu_main(argc, argv); }
