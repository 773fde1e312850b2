* Any list of names or words, without regard to case.  The key is the whole
* record: the field starts in column 1 and takes up to 255 characters.
S ascii.seq
K 1 255
