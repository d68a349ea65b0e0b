#!/usr/bin/python3
"""Converts the person-segmentation model from TensorFlow Lite to ONNX, once,
at set-up, so OpenCV's dnn module (which cannot read TFLite) can run it.

    convert_segmentation_model.py MODEL.tflite OUT.onnx

What changes on the way:
  - half-float weights behind DEQUANTIZE operators are folded into float32
    initializers;
  - the graph runs in NCHW: input "input" [1, 3, H, W] (RGB scaled to 0..1),
    output "mask" [1, 1, H, W]; weights are transposed to ONNX's layouts;
  - TensorFlow's "SAME" padding becomes explicit pads;
  - the custom transposed convolution with bias becomes ConvTranspose with a
    bias; HARD_SWISH becomes HardSwish; RESIZE_BILINEAR becomes Resize with
    half-pixel centres; MEAN over height and width becomes GlobalAveragePool.
Anything else stops the conversion with an error rather than guessing.
"""
import os
import sys
import tempfile

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tflite_reader as tfl  # noqa: E402

OPSET = 14  # HardSwish


def nchw_axis(axis, rank=4):
    return [0, 2, 3, 1][axis % rank]


class Converter:
    def __init__(self, model):
        self.model = model
        self.constants = tfl.constants(model)
        self.nodes = []
        self.initializers = []
        self.names = {}
        self.counter = 0

    def name(self, index):
        if index not in self.names:
            raw = self.model.tensors[index].name or f"t{index}"
            self.names[index] = f"{raw}#{index}"
        return self.names[index]

    def fresh(self, hint):
        self.counter += 1
        return f"{hint}__{self.counter}"

    def initializer(self, array, hint):
        name = self.fresh(hint)
        self.initializers.append(numpy_helper.from_array(np.ascontiguousarray(array), name))
        return name

    def shape(self, index):
        return self.model.tensors[index].shape

    def constant(self, index):
        if index not in self.constants:
            raise tfl.ModelError(f"tensor {self.model.tensors[index].name} must be constant")
        return self.constants[index]

    def activation(self, value, code, out):
        if code == tfl.ACT_NONE:
            self.nodes.append(helper.make_node("Identity", [value], [out]))
        elif code == tfl.ACT_RELU:
            self.nodes.append(helper.make_node("Relu", [value], [out]))
        elif code == tfl.ACT_RELU6:
            lo = self.initializer(np.array(0, np.float32), "relu6_lo")
            hi = self.initializer(np.array(6, np.float32), "relu6_hi")
            self.nodes.append(helper.make_node("Clip", [value, lo, hi], [out]))
        else:
            raise tfl.ModelError(f"fused activation {code} not supported")

    def pads(self, op, kernel_h, kernel_w):
        opts = op.options
        if opts["padding"] == tfl.PAD_VALID:
            return [0, 0, 0, 0]
        _, h, w, _ = self.shape(op.inputs[0])
        top, bottom = tfl.same_padding(h, kernel_h, opts["stride_h"], opts.get("dilation_h", 1))
        left, right = tfl.same_padding(w, kernel_w, opts["stride_w"], opts.get("dilation_w", 1))
        return [top, left, bottom, right]

    def conv(self, op, depthwise):
        opts = op.options
        weights = self.constant(op.inputs[1])
        if depthwise:
            # [1, kh, kw, C*m] -> [C*m, 1, kh, kw], one group per input channel
            kh, kw, channels = weights.shape[1:]
            group = self.shape(op.inputs[0])[3]
            w = weights.reshape(kh, kw, channels).transpose(2, 0, 1)[:, None, :, :]
        else:
            # [O, kh, kw, I] -> [O, I, kh, kw]
            _, kh, kw, _ = weights.shape
            group = 1
            w = weights.transpose(0, 3, 1, 2)
        inputs = [self.name(op.inputs[0]), self.initializer(w.astype(np.float32), "weights")]
        if len(op.inputs) > 2 and op.inputs[2] >= 0:
            inputs.append(self.initializer(self.constant(op.inputs[2]).astype(np.float32), "bias"))
        raw = self.fresh("conv")
        self.nodes.append(helper.make_node(
            "Conv", inputs, [raw], kernel_shape=[kh, kw], strides=[opts["stride_h"], opts["stride_w"]],
            dilations=[opts.get("dilation_h", 1), opts.get("dilation_w", 1)], pads=self.pads(op, kh, kw),
            group=group))
        self.activation(raw, opts["activation"], self.name(op.outputs[0]))

    def transpose_conv(self, op):
        opts = tfl.transpose_conv_options(op.custom_options)
        weights = self.constant(op.inputs[1])  # [O, kh, kw, I]
        out_c, kh, kw, _ = weights.shape
        w = weights.transpose(3, 0, 1, 2)  # [I, O, kh, kw]
        bias = self.constant(op.inputs[2]).astype(np.float32)
        _, h, width, _ = self.shape(op.inputs[0])
        pads = [0, 0, 0, 0]
        if opts["same"]:
            # The output is input x stride; what the full transposed
            # convolution makes beyond that is cropped, the smaller half first.
            total_h = max(kh - opts["stride_h"], 0)
            total_w = max(kw - opts["stride_w"], 0)
            pads = [total_h // 2, total_w // 2, total_h - total_h // 2, total_w - total_w // 2]
        self.nodes.append(helper.make_node(
            "ConvTranspose", [self.name(op.inputs[0]), self.initializer(w.astype(np.float32), "weights"),
                              self.initializer(bias, "bias")],
            [self.name(op.outputs[0])], kernel_shape=[kh, kw], strides=[opts["stride_h"], opts["stride_w"]],
            pads=pads))
        expected = [1, h * opts["stride_h"], width * opts["stride_w"], out_c]
        if opts["same"] and self.shape(op.outputs[0]) != expected:
            raise tfl.ModelError(f"transposed convolution output {self.shape(op.outputs[0])}, expected {expected}")

    def binary(self, op, onnx_op):
        inputs = []
        for i in op.inputs[:2]:
            if i in self.constants:
                value = self.constants[i].astype(np.float32)
                if value.ndim == 4:
                    value = value.transpose(0, 3, 1, 2)
                elif value.ndim == 1 and value.size > 1:
                    value = value.reshape(1, -1, 1, 1)
                inputs.append(self.initializer(value, "operand"))
            else:
                inputs.append(self.name(i))
        raw = self.fresh(onnx_op.lower())
        self.nodes.append(helper.make_node(onnx_op, inputs, [raw]))
        self.activation(raw, op.options.get("activation", tfl.ACT_NONE), self.name(op.outputs[0]))

    def mean(self, op):
        axes = sorted(nchw_axis(int(a)) for a in np.ravel(self.constant(op.inputs[1])))
        if axes != [2, 3] or not op.options.get("keep_dims", False):
            raise tfl.ModelError(f"MEAN over {axes} (keep_dims {op.options.get('keep_dims')}) not supported")
        self.nodes.append(helper.make_node("GlobalAveragePool", [self.name(op.inputs[0])],
                                           [self.name(op.outputs[0])]))

    def resize(self, op):
        if op.options.get("align_corners"):
            raise tfl.ModelError("RESIZE_BILINEAR with aligned corners not supported")
        mode = "half_pixel" if op.options.get("half_pixel_centers") else "asymmetric"
        _, h, w, _ = self.shape(op.inputs[0])
        new_h, new_w = (int(v) for v in np.ravel(self.constant(op.inputs[1])))
        scales = self.initializer(np.array([1, 1, new_h / h, new_w / w], np.float32), "scales")
        self.nodes.append(helper.make_node("Resize", [self.name(op.inputs[0]), "", scales],
                                           [self.name(op.outputs[0])], mode="linear",
                                           coordinate_transformation_mode=mode))

    def convert(self):
        unary = {tfl.RELU: "Relu", tfl.LOGISTIC: "Sigmoid", tfl.HARD_SWISH: "HardSwish"}
        for op in self.model.operators:
            if op.code == tfl.DEQUANTIZE:
                if op.outputs[0] not in self.constants:
                    raise tfl.ModelError("DEQUANTIZE of a computed tensor not supported")
            elif op.code == tfl.CONV_2D:
                self.conv(op, depthwise=False)
            elif op.code == tfl.DEPTHWISE_CONV_2D:
                self.conv(op, depthwise=True)
            elif op.code in unary:
                self.nodes.append(helper.make_node(unary[op.code], [self.name(op.inputs[0])],
                                                   [self.name(op.outputs[0])]))
            elif op.code == tfl.RELU6:
                self.activation(self.name(op.inputs[0]), tfl.ACT_RELU6, self.name(op.outputs[0]))
            elif op.code == tfl.ADD:
                self.binary(op, "Add")
            elif op.code == tfl.MUL:
                self.binary(op, "Mul")
            elif op.code == tfl.MEAN:
                self.mean(op)
            elif op.code == tfl.RESIZE_BILINEAR:
                self.resize(op)
            elif op.code == tfl.CUSTOM and op.custom == "Convolution2DTransposeBias":
                self.transpose_conv(op)
            else:
                raise tfl.ModelError(f"operator {op.code} ({op.custom}) not supported")

        # Layers are named after what they compute, so tools (and OpenCV's
        # forward of an inner layer) can ask for it by the tensor's name.
        for node in self.nodes:
            node.name = node.output[0]
        if len(self.model.inputs) != 1 or len(self.model.outputs) != 1:
            raise tfl.ModelError("expected one input and one output")
        n, h, w, c = self.shape(self.model.inputs[0])
        on, oh, ow, oc = self.shape(self.model.outputs[0])
        self.nodes.insert(0, helper.make_node("Identity", ["input"], [self.name(self.model.inputs[0])]))
        self.nodes.append(helper.make_node("Identity", [self.name(self.model.outputs[0])], ["mask"]))
        graph = helper.make_graph(
            self.nodes, "segmentation",
            [helper.make_tensor_value_info("input", TensorProto.FLOAT, [n, c, h, w])],
            [helper.make_tensor_value_info("mask", TensorProto.FLOAT, [on, oc, oh, ow])],
            self.initializers)
        model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)],
                                  producer_name="sorven-setup")
        model.ir_version = 7
        onnx.checker.check_model(model)
        return model


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    try:
        model = Converter(tfl.Model(argv[1])).convert()
    except tfl.ModelError as e:
        print(f"convert_segmentation_model: {e}", file=sys.stderr)
        return 1
    out_dir = os.path.dirname(os.path.abspath(argv[2]))
    fd, tmp = tempfile.mkstemp(dir=out_dir, suffix=".onnx.tmp")
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(model.SerializeToString())
            os.fchmod(f.fileno(), 0o644)
            f.flush()
            os.fsync(f.fileno())
        os.replace(tmp, argv[2])
    except BaseException:
        os.unlink(tmp)
        raise
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
