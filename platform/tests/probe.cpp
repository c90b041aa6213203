// A library that tells which of its variants was loaded, for the library search-order tests.
extern "C" int probeValue()
{
    return PROBE_VALUE;
}
