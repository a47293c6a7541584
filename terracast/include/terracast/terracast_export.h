// Export mark of the broadcast plug-in's public classes.
#ifndef TERRACAST_TERRACAST_EXPORT_H
#define TERRACAST_TERRACAST_EXPORT_H

#if defined(__GNUC__)
#define TERRACAST_API __attribute__((visibility("default")))
#else
#define TERRACAST_API
#endif

#endif
