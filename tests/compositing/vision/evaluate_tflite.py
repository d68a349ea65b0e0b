#!/usr/bin/python3
"""Evaluates the person-segmentation TFLite model with numpy, straight from
its own NHWC weights and TensorFlow's operator definitions, as an
independent check of the ONNX conversion.

    evaluate_tflite.py MODEL.tflite INPUT.f32 OUTDIR

INPUT.f32 holds the model input as float32 in NHWC order. For every tensor
the graph computes, OUTDIR/<index>.f32 receives its value (NHWC), and
OUTDIR/tensors.json maps each index to the name the conversion gives it.
"""
import json
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts", "vision"))
import tflite_reader as tfl  # noqa: E402


def pad_same(x, kh, kw, sh, sw):
    _, h, w, _ = x.shape
    top, bottom = tfl.same_padding(h, kh, sh)
    left, right = tfl.same_padding(w, kw, sw)
    return np.pad(x, ((0, 0), (top, bottom), (left, right), (0, 0)))


def windows(x, kh, kw, sh, sw, oh, ow):
    for i in range(kh):
        for j in range(kw):
            yield i, j, x[:, i:i + sh * (oh - 1) + 1:sh, j:j + sw * (ow - 1) + 1:sw, :]


def activation(x, code):
    if code == tfl.ACT_RELU:
        return np.maximum(x, 0)
    if code == tfl.ACT_RELU6:
        return np.clip(x, 0, 6)
    return x


def conv(x, w, b, opts, out_shape, depthwise):
    kh, kw = w.shape[1], w.shape[2]
    sh, sw = opts["stride_h"], opts["stride_w"]
    if opts["padding"] == tfl.PAD_SAME:
        x = pad_same(x, kh, kw, sh, sw)
    oh, ow = out_shape[1], out_shape[2]
    out = np.zeros(out_shape, np.float64)
    for i, j, patch in windows(x, kh, kw, sh, sw, oh, ow):
        if depthwise:
            out += patch * w[0, i, j, :]
        else:
            out += np.einsum("nhwc,oc->nhwo", patch, w[:, i, j, :])
    return activation(out + b, opts["activation"])


def resize_bilinear(x, new_h, new_w, half_pixel):
    _, h, w, _ = x.shape

    def axis(out_size, in_size):
        scale = in_size / out_size
        pos = (np.arange(out_size) + 0.5) * scale - 0.5 if half_pixel else np.arange(out_size) * scale
        low = np.floor(pos)
        frac = pos - low
        lo = np.clip(low, 0, in_size - 1).astype(int)
        hi = np.clip(low + 1, 0, in_size - 1).astype(int)
        return lo, hi, frac

    ylo, yhi, yf = axis(new_h, h)
    xlo, xhi, xf = axis(new_w, w)
    top = x[:, ylo, :, :] * (1 - yf)[None, :, None, None] + x[:, yhi, :, :] * yf[None, :, None, None]
    return top[:, :, xlo, :] * (1 - xf)[None, None, :, None] + top[:, :, xhi, :] * xf[None, None, :, None]


def transpose_conv(x, w, b, opts, out_shape):
    out_c, kh, kw, _ = w.shape
    sh, sw = opts["stride_h"], opts["stride_w"]
    n, h, wd, _ = x.shape
    full = np.zeros((n, (h - 1) * sh + kh, (wd - 1) * sw + kw, out_c))
    for i in range(kh):
        for j in range(kw):
            full[:, i:i + sh * (h - 1) + 1:sh, j:j + sw * (wd - 1) + 1:sw, :] += np.einsum(
                "nhwc,oc->nhwo", x, w[:, i, j, :])
    top = (full.shape[1] - out_shape[1]) // 2
    left = (full.shape[2] - out_shape[2]) // 2
    return full[:, top:top + out_shape[1], left:left + out_shape[2], :] + b


def main(argv):
    model = tfl.Model(argv[1])
    values = {k: v.astype(np.float64) for k, v in tfl.constants(model).items()}
    shape = model.tensors[model.inputs[0]].shape
    values[model.inputs[0]] = np.fromfile(argv[2], dtype=np.float32).reshape(shape).astype(np.float64)
    computed = []
    for op in model.operators:
        if op.code == tfl.DEQUANTIZE:
            continue
        ins = [values[i] for i in op.inputs if i >= 0]
        out_shape = model.tensors[op.outputs[0]].shape
        if op.code == tfl.CONV_2D:
            y = conv(ins[0], ins[1], ins[2], op.options, out_shape, False)
        elif op.code == tfl.DEPTHWISE_CONV_2D:
            y = conv(ins[0], ins[1], ins[2], op.options, out_shape, True)
        elif op.code == tfl.HARD_SWISH:
            y = ins[0] * np.clip(ins[0] + 3, 0, 6) / 6
        elif op.code == tfl.RELU:
            y = np.maximum(ins[0], 0)
        elif op.code == tfl.LOGISTIC:
            y = 1 / (1 + np.exp(-ins[0]))
        elif op.code == tfl.ADD:
            y = activation(ins[0] + ins[1], op.options.get("activation", 0))
        elif op.code == tfl.MUL:
            y = activation(ins[0] * ins[1], op.options.get("activation", 0))
        elif op.code == tfl.MEAN:
            axes = tuple(int(a) for a in np.ravel(ins[1]))
            y = ins[0].mean(axis=axes, keepdims=True)
        elif op.code == tfl.RESIZE_BILINEAR:
            y = resize_bilinear(ins[0], out_shape[1], out_shape[2], op.options.get("half_pixel_centers", False))
        elif op.code == tfl.CUSTOM and op.custom == "Convolution2DTransposeBias":
            y = transpose_conv(ins[0], ins[1], ins[2], tfl.transpose_conv_options(op.custom_options), out_shape)
        else:
            raise SystemExit(f"operator {op.code} not evaluated")
        if list(y.shape) != list(out_shape):
            raise SystemExit(f"tensor {op.outputs[0]}: shape {y.shape}, expected {out_shape}")
        values[op.outputs[0]] = y
        computed.append(op.outputs[0])
    names = {}
    for index in computed:
        values[index].astype(np.float32).tofile(os.path.join(argv[3], f"{index}.f32"))
        t = model.tensors[index]
        names[index] = {"name": f"{t.name or f't{index}'}#{index}", "shape": t.shape}
    with open(os.path.join(argv[3], "tensors.json"), "w") as f:
        json.dump({"tensors": names, "output": model.outputs[0]}, f)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
