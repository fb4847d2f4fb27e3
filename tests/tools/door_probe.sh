#!/bin/sh
# Stands in for the door in the door host's own tests. Started as the host
# starts the door (crform --door DROPFILE [options]), it writes its
# arguments, one a line, to args.txt in its working directory and becomes
# a sleep with the descriptors, session and terminal it was given, for the
# test to read in /proc.
printf '%s\n' "$@" > args.txt
exec sleep 60
