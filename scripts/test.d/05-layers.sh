# The layering: no source includes a folder that scripts/layers.txt does not allow it.
echo "=== layers"
if layers_out="$(scripts/check-layers 2>&1)"; then
  summary+=("${layers_out##*$'\n'}")
else
  echo "$layers_out"; summary+=("layers: forbidden includes FAILED"); status=1
fi
