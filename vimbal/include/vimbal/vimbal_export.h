// Export mark of the catalogue library: classes and functions marked with
// VIMBAL_API keep default visibility, so their vtables and type information
// are shared with the plug-ins and the program.
#ifndef VIMBAL_VIMBAL_EXPORT_H
#define VIMBAL_VIMBAL_EXPORT_H

#if defined(__GNUC__)
#define VIMBAL_API __attribute__((visibility("default")))
#else
#define VIMBAL_API
#endif

#endif
