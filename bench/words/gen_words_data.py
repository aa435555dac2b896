#!/usr/bin/env python3
"""Generates the word-matching benchmark data (seeded, reproducible).

  gen_words_data.py OUT_DIR [--mb 100] [--seed 7]

Writes OUT_DIR/words.txt (10,000 words: 5,000 of 2-4 common CJK characters,
5,000 ASCII words of 5-10 letters) and OUT_DIR/text.txt (mixed CJK/ASCII text
with listed words planted in it). Keep OUT_DIR out of the repository (use the
build directory or /tmp): the text is large.
"""
import argparse
import os
import random


def common_cjk():
    # The 3,755 most frequent hanzi: level one of the GB2312 table, rows 16-55.
    chars = []
    for row in range(0xB0, 0xD8):
        for col in range(0xA1, 0xFF):
            try:
                chars.append(bytes([row, col]).decode("gb2312"))
            except UnicodeDecodeError:
                pass
    return chars


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("out_dir")
    ap.add_argument("--mb", type=int, default=100, help="size of text.txt in MB (default 100)")
    ap.add_argument("--seed", type=int, default=7)
    args = ap.parse_args()
    rng = random.Random(args.seed)
    cjk = common_cjk()
    letters = "abcdefghijklmnopqrstuvwxyz"

    words = set()
    cjk_words, ascii_words = [], []
    while len(cjk_words) < 5000:
        w = "".join(rng.choices(cjk, k=rng.randint(2, 4)))
        if w not in words:
            words.add(w)
            cjk_words.append(w)
    while len(ascii_words) < 5000:
        w = "".join(rng.choices(letters, k=rng.randint(5, 10)))
        if w not in words:
            words.add(w)
            ascii_words.append(w)
    listed = cjk_words + ascii_words
    os.makedirs(args.out_dir, exist_ok=True)
    with open(os.path.join(args.out_dir, "words.txt"), "w", encoding="utf-8") as f:
        f.write("# benchmark list, seed %d\n" % args.seed)
        f.write("\n".join(listed) + "\n")

    target = args.mb * 1000 * 1000
    punct = [" ", " ", " ", ", ", ". ", "，", "。", "\n"]
    written = 0
    with open(os.path.join(args.out_dir, "text.txt"), "wb") as f:
        while written < target:
            parts = []
            for _ in range(2000):
                r = rng.random()
                if r < 0.45:
                    parts.append("".join(rng.choices(cjk, k=rng.randint(2, 12))))
                elif r < 0.9:
                    parts.append("".join(rng.choices(letters, k=rng.randint(2, 9))))
                else:
                    parts.append(rng.choice(listed))  # a planted word
                parts.append(rng.choice(punct))
            block = "".join(parts).encode("utf-8")
            if written + len(block) > target:
                # Never cut a character in half at the end of the file.
                block = block[: target - written].decode("utf-8", "ignore").encode("utf-8")
            f.write(block)
            written += len(block)
            if len(block) == 0:
                break
    print("wrote %s/words.txt (%d words) and text.txt (%d bytes)" % (args.out_dir, len(listed), written))


if __name__ == "__main__":
    main()
