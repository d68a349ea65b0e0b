"""A minimal reader of TensorFlow Lite model files (FlatBuffers, schema v3):
the tensors, buffers and operators of the first subgraph, with the options of
the operators the person-segmentation model uses. Field numbers follow the
published TFLite schema; unknown operators are reported, never guessed.

Run with Debian's /usr/bin/python3 (python3-flatbuffers, python3-numpy).
"""
import flatbuffers
import numpy as np
from flatbuffers import number_types as N
from flatbuffers.table import Table

# BuiltinOperator codes used here.
ADD = 0
CONV_2D = 3
DEPTHWISE_CONV_2D = 4
DEQUANTIZE = 6
LOGISTIC = 14
MUL = 18
RELU = 19
RELU6 = 21
RESIZE_BILINEAR = 23
CUSTOM = 32
MEAN = 40
HARD_SWISH = 117

# TensorType codes.
FLOAT32 = 0
FLOAT16 = 1
INT32 = 2

# ActivationFunctionType codes.
ACT_NONE = 0
ACT_RELU = 1
ACT_RELU6 = 3

# Padding codes of the builtin options.
PAD_SAME = 0
PAD_VALID = 1

MAX_FILE_BYTES = 64 << 20


class ModelError(Exception):
    pass


def _field(table, index):
    return table.Offset(4 + 2 * index)


def _scalar(table, index, flags, default=0):
    o = _field(table, index)
    return table.Get(flags, o + table.Pos) if o else default


def _string(table, index):
    o = _field(table, index)
    return table.String(o + table.Pos).decode("utf-8", "replace") if o else None


def _tables(table, index):
    o = _field(table, index)
    if not o:
        return []
    start, count = table.Vector(o), table.VectorLen(o)
    return [Table(table.Bytes, table.Indirect(start + 4 * k)) for k in range(count)]


def _ints(table, index):
    o = _field(table, index)
    if not o:
        return []
    start, count = table.Vector(o), table.VectorLen(o)
    return [table.Get(N.Int32Flags, start + 4 * k) for k in range(count)]


def _bytes(table, index):
    o = _field(table, index)
    if not o:
        return b""
    start, count = table.Vector(o), table.VectorLen(o)
    return bytes(table.Bytes[start:start + count])


def _table(table, index):
    o = _field(table, index)
    return Table(table.Bytes, table.Indirect(o + table.Pos)) if o else None


class Tensor:
    def __init__(self, index, name, shape, dtype, data):
        self.index, self.name, self.shape, self.dtype, self.data = index, name, shape, dtype, data

    def constant(self):
        """The tensor's stored values as a numpy array, or None."""
        if not self.data:
            return None
        kinds = {FLOAT32: np.float32, FLOAT16: np.float16, INT32: np.int32}
        if self.dtype not in kinds:
            raise ModelError(f"tensor {self.name}: unsupported type {self.dtype}")
        values = np.frombuffer(self.data, dtype=kinds[self.dtype])
        if values.size != int(np.prod(self.shape)):
            raise ModelError(f"tensor {self.name}: {values.size} values for shape {self.shape}")
        return values.reshape(self.shape)


class Operator:
    def __init__(self, code, custom, inputs, outputs, options, custom_options):
        self.code, self.custom = code, custom
        self.inputs, self.outputs = inputs, outputs
        self.options, self.custom_options = options, custom_options


class Model:
    """The first subgraph of a .tflite file."""

    def __init__(self, path):
        with open(path, "rb") as f:
            data = bytearray(f.read(MAX_FILE_BYTES + 1))
        if len(data) > MAX_FILE_BYTES or len(data) < 8:
            raise ModelError(f"{path}: not a model of a plausible size")
        try:
            self._read(data)
        except (IndexError, ValueError) as e:  # a damaged file reads out of bounds
            raise ModelError(f"{path}: damaged model ({e})") from e

    def _read(self, data):
        if bytes(data[4:8]) != b"TFL3":
            raise ModelError("not a TensorFlow Lite model (identifier)")
        root = Table(data, flatbuffers.encode.Get(N.UOffsetTFlags.packer_type, data, 0))
        codes = []
        for c in _tables(root, 1):
            deprecated = _scalar(c, 0, N.Int8Flags)
            builtin = _scalar(c, 3, N.Int32Flags)
            codes.append((max(deprecated, builtin), _string(c, 1)))
        buffers = [_bytes(b, 0) for b in _tables(root, 4)]
        subgraphs = _tables(root, 2)
        if not subgraphs:
            raise ModelError("no subgraph")
        graph = subgraphs[0]
        self.tensors = []
        for i, t in enumerate(_tables(graph, 0)):
            buffer = _scalar(t, 2, N.Uint32Flags)
            if buffer >= len(buffers):
                raise ModelError(f"tensor {i}: buffer {buffer} out of range")
            self.tensors.append(Tensor(i, _string(t, 3), _ints(t, 0), _scalar(t, 1, N.Int8Flags), buffers[buffer]))
        self.inputs = _ints(graph, 1)
        self.outputs = _ints(graph, 2)
        self.operators = []
        for op in _tables(graph, 3):
            index = _scalar(op, 0, N.Uint32Flags)
            if index >= len(codes):
                raise ModelError(f"operator code {index} out of range")
            code, custom = codes[index]
            ins, outs = _ints(op, 1), _ints(op, 2)
            for t in ins + outs:
                if t >= len(self.tensors) or t < -1:
                    raise ModelError(f"operator refers to tensor {t}")
            options = _read_options(code, _table(op, 4))
            self.operators.append(Operator(code, custom, ins, outs, options, _bytes(op, 5)))


def _read_options(code, table):
    """The builtin options of the operators this reader knows, as a dict."""
    if table is None:
        return {}
    if code == CONV_2D:
        return {"padding": _scalar(table, 0, N.Int8Flags), "stride_w": _scalar(table, 1, N.Int32Flags),
                "stride_h": _scalar(table, 2, N.Int32Flags), "activation": _scalar(table, 3, N.Int8Flags),
                "dilation_w": _scalar(table, 4, N.Int32Flags, 1), "dilation_h": _scalar(table, 5, N.Int32Flags, 1)}
    if code == DEPTHWISE_CONV_2D:
        return {"padding": _scalar(table, 0, N.Int8Flags), "stride_w": _scalar(table, 1, N.Int32Flags),
                "stride_h": _scalar(table, 2, N.Int32Flags), "multiplier": _scalar(table, 3, N.Int32Flags),
                "activation": _scalar(table, 4, N.Int8Flags), "dilation_w": _scalar(table, 5, N.Int32Flags, 1),
                "dilation_h": _scalar(table, 6, N.Int32Flags, 1)}
    if code in (ADD, MUL):
        return {"activation": _scalar(table, 0, N.Int8Flags)}
    if code == MEAN:
        return {"keep_dims": bool(_scalar(table, 0, N.BoolFlags))}
    if code == RESIZE_BILINEAR:
        return {"align_corners": bool(_scalar(table, 2, N.BoolFlags)),
                "half_pixel_centers": bool(_scalar(table, 3, N.BoolFlags))}
    return {}


def transpose_conv_options(custom_options):
    """The options of the custom transposed convolution with bias: three
    little-endian 32-bit integers (padding: 1 same, 2 valid; stride w, h)."""
    if len(custom_options) < 12:
        raise ModelError("transposed convolution without its options")
    padding, stride_w, stride_h = np.frombuffer(custom_options[:12], dtype="<i4")
    if padding not in (1, 2) or stride_w < 1 or stride_h < 1:
        raise ModelError(f"transposed convolution options out of range: {padding} {stride_w} {stride_h}")
    return {"same": padding == 1, "stride_w": int(stride_w), "stride_h": int(stride_h)}


def same_padding(size, kernel, stride, dilation=1):
    """TensorFlow's "SAME" padding of one axis as (before, after)."""
    effective = (kernel - 1) * dilation + 1
    out = (size + stride - 1) // stride
    total = max((out - 1) * stride + effective - size, 0)
    return total // 2, total - total // 2


def constants(model):
    """Every tensor whose value is known before running: stored buffers and
    the float32 results of DEQUANTIZE operators on stored half floats."""
    values = {}
    for t in model.tensors:
        v = t.constant()
        if v is not None:
            values[t.index] = v
    for op in model.operators:
        if op.code == DEQUANTIZE and op.inputs[0] in values:
            values[op.outputs[0]] = values[op.inputs[0]].astype(np.float32)
    return values
