# Sourced by the scripts that check picture sizes.
# png_size FILE prints "width height", read from the PNG header.
png_size() { # file -> "width height", from the PNG header
  od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%d %d\n", $1 * 16777216 + $2 * 65536 + $3 * 256 + $4, $5 * 16777216 + $6 * 65536 + $7 * 256 + $8 }'
}
