// The plug-in library itself: everything it exports comes from the core
// library linked whole.
