// An empty library: stands in for a lookup client library that lacks its entry points.
int scandrvTestEmptyLibrary = 0;
