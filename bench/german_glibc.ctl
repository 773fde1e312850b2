* The German job of bench/run.sh: one word a line, in the order of glibc's de_DE.UTF-8.
S german_glibc.seq
* The key is the whole word: from column 1, up to 255 characters.
K 1 255
* U: the input is UTF-8, so the key's columns count characters, not bytes.
U
