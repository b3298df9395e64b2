#!/bin/sh
# Fails when the library imports a function of the maths library: any name that the given libm
# defines, and the usual maths names in case libm cannot be read.
nm=$1; lib=$2; libm=$3
undef=$("$nm" -D --undefined-only "$lib") || { echo "nm failed on $lib"; exit 1; }
names=$(printf '%s\n' "$undef" | awk '{print $NF}' | sed 's/@.*//' | sort -u)
known='^(a?(sin|cos|tan)h?|atan2|exp|exp2|expm1|exp10|log|log2|log10|log1p|logb|pow|sqrt|cbrt|hypot|floor|ceil|round|lround|llround|trunc|rint|lrint|llrint|nearbyint|fmod|remainder|remquo|ldexp|frexp|modf|scalbn|scalbln|ilogb|copysign|nextafter|fma|fmax|fmin|fdim|erf|erfc|tgamma|lgamma|sincos)[fl]?$|^__.*_finite$'
bad=$(printf '%s\n' "$names" | grep -E "$known")
if [ -n "$libm" ] && [ -r "$libm" ]; then
  defs=$("$nm" -D --defined-only "$libm" | awk '{print $NF}' | sed 's/@.*//' | sort -u) \
    || { echo "nm failed on $libm"; exit 1; }
  bad=$(printf '%s\n%s\n' "$bad" "$(printf '%s\n%s\n' "$names" "$defs" | sort | uniq -d)" | grep -v '^$' | sort -u)
  checked="against $libm"
else
  checked="against the usual names only"
fi
if [ -n "$bad" ]; then
  echo "library imports maths functions:"; printf '%s\n' "$bad"; exit 1
fi
echo "no maths imports ($(printf '%s\n' "$names" | grep -c .) undefined symbols checked $checked)"
