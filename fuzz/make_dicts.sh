#!/bin/sh
# Regenerates the fuzzers' dictionaries from the headers and tags the sources name.
cd "$(dirname "$0")/.."
{
echo '# Chunk headers (type, version) and values that matter to counts and lengths.'
grep -rhoE "(ChunkHeader|constexpr ChunkHeader [A-Za-z]+)\{[0-9]+, [0-9]+\}" src | sed -E "s/.*\{([0-9]+), ([0-9]+)\}/\1 \2/" | sort -u | sort -n -k1,1 -k2,2 | while read t v; do printf 'header_%s_%s="\\x%02X\\x00\\x00\\x00\\x%02X\\x00\\x00\\x00"\n' $t $v $t $v; done
echo 'magic="GMI"'
echo 'zero="\x00\x00\x00\x00"'
echo 'one="\x01\x00\x00\x00"'
echo 'two="\x02\x00\x00\x00"'
echo 'minus_one="\xFF\xFF\xFF\xFF"'
echo 'max="\xFF\xFF\xFF\x7F"'
echo 'min="\x00\x00\x00\x80"'
echo 'real_one="\x00\x00\x80\x3F"'
echo 'nan="\x01\x00\xC0\x7F"'
} > fuzz/binary.dict
{
echo '# Keywords, tags and words of the document form.'
grep -rhoE '"\*[A-Za-z0-9_ =]+' src | sed 's/^"//' | sort -u | sed -E 's/.*/"&"/'
for w in GMA '(null)' '{' '}' 'USER DATA' 'Basic Model' 'Omni' 'Blinn' '0x' 'NAN' 'INF' '-INF' 'E+' 'D-' '1e39' '32768' '2147483648'; do printf '"%s"\n' "$w"; done
printf '"\\x09"\n"\\x0D\\x0A"\n"\\x0D\\x0D\\x0A"\n'
} > fuzz/document.dict
