// The process's installer record and the layout flag the installer sets.
#include "device/proxy_installer.h"

ZvProxyInstaller g_ZvProxy;
BOOL g_bWow64 = FALSE;
