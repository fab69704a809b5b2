# Sourced by the scripts: puts the Node.js that setup.sh installed into this
# checkout (.tools/node, git-ignored) first on the PATH, when it is there.
zv_node_bin="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/.tools/node/node_modules/.bin"
if [ -x "$zv_node_bin/node" ]; then
  export PATH="$zv_node_bin:$PATH"
fi
