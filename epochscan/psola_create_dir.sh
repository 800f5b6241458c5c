#!/bin/sh
# Creates the PSO directory that epochscan names as the one argument (its parents too) and
# leaves an existing one in place. Status 0 when the directory exists afterwards. epochscan's
# directory names never begin with "-", so the words of help and version stay free.
case "${1:-}" in
  -h | --help)
    echo "usage: psola_create_dir.sh DIRECTORY"
    echo "Creates DIRECTORY and its parents (epochscan runs it for its PSO directory)."
    exit 0 ;;
  -V | --version)
    echo "psola_create_dir.sh (epoch scan 1.2)"
    exit 0 ;;
esac
[ $# -eq 1 ] || exit 2
mkdir -p -- "$1" && [ -d "$1" ]
