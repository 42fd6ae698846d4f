# Scheme units in registry order (the order of the debug listing).
set(MODULE_SCHEME_SOURCES
)
