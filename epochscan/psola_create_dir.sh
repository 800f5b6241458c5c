#!/bin/sh
# Creates the PSO directory that epochscan names as the one argument (its parents too) and
# leaves an existing one in place. Status 0 when the directory exists afterwards.
[ $# -eq 1 ] || exit 2
mkdir -p -- "$1" && [ -d "$1" ]
