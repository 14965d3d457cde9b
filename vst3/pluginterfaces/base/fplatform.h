/*
 * Picks the calling convention, export attribute and COM layout from _WIN32; any other target
 * counts as Linux.
 */
#pragma once

#if defined(_WIN32)
#define SMTG_OS_WINDOWS 1
#define SMTG_OS_LINUX 0
#define COM_COMPATIBLE 1
#define PLUGIN_API __stdcall
#define SMTG_EXPORT_SYMBOL __declspec(dllexport)
#else
#define SMTG_OS_WINDOWS 0
#define SMTG_OS_LINUX 1
#define COM_COMPATIBLE 0
#define PLUGIN_API
#define SMTG_EXPORT_SYMBOL __attribute__((visibility("default")))
#endif
