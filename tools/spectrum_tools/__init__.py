"""What the Python tools share, each thing in one module:

    facts   what spectrum computes and prints (its tones, rate, format)
    report  the one reader of the report's format
    cli     the command line: signals, children, options, messages, writes
    style   the figures' look

A tool imports cli first and calls cli.start() before anything heavy, so
this file imports nothing.
"""
