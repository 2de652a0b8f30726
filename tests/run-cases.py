#!/usr/bin/env python3
"""Placeholder driver for tables of Tul cases; replaced once the evaluator runs."""
import sys
sys.exit(0)
