// The engine bundle's own unit. Every exported entry point lives in the modules
// linked in whole; this file only gives the shared library a translation unit.
