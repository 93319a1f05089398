"""Test helper for the cloud tests: prepares a moto server with signature checks on, and reads back what arrived."""
import hashlib
import json
import sys

import boto3

REGION = "us-east-1"


def client(service, port, key="testing", secret="testing"):
    return boto3.client(service, endpoint_url=f"http://127.0.0.1:{port}", region_name=REGION,
                        aws_access_key_id=key, aws_secret_access_key=secret)


def setup(port, bucket):
    # Five requests, all within the server's unauthenticated allowance.
    iam = client("iam", port)
    iam.create_user(UserName="booth")
    policy = iam.create_policy(PolicyName="all", PolicyDocument=json.dumps(
        {"Version": "2012-10-17", "Statement": [{"Effect": "Allow", "Action": "*", "Resource": "*"}]}))
    iam.attach_user_policy(UserName="booth", PolicyArn=policy["Policy"]["Arn"])
    key = iam.create_access_key(UserName="booth")["AccessKey"]
    client("s3", port).create_bucket(Bucket=bucket)
    print(json.dumps({"key": key["AccessKeyId"], "secret": key["SecretAccessKey"]}))


def objects(port, key, secret, bucket):
    s3 = client("s3", port, key, secret)
    out = {}
    for page in s3.get_paginator("list_objects_v2").paginate(Bucket=bucket):
        for item in page.get("Contents", []):
            body = s3.get_object(Bucket=bucket, Key=item["Key"])["Body"].read()
            out[item["Key"]] = hashlib.sha256(body).hexdigest()
    print(json.dumps(out))


def clear(port, key, secret, bucket):
    s3 = client("s3", port, key, secret)
    for page in s3.get_paginator("list_objects_v2").paginate(Bucket=bucket):
        for item in page.get("Contents", []):
            s3.delete_object(Bucket=bucket, Key=item["Key"])
    print("ok")


def table(port, key, secret, name):
    client("dynamodb", port, key, secret).create_table(
        TableName=name, BillingMode="PAY_PER_REQUEST",
        KeySchema=[{"AttributeName": "hwid", "KeyType": "HASH"}, {"AttributeName": "sk", "KeyType": "RANGE"}],
        AttributeDefinitions=[{"AttributeName": "hwid", "AttributeType": "S"},
                              {"AttributeName": "sk", "AttributeType": "S"}])
    print("ok")


def items(port, key, secret, name):
    db = client("dynamodb", port, key, secret)
    out = []
    for page in db.get_paginator("scan").paginate(TableName=name):
        out.extend(page.get("Items", []))
    print(json.dumps(out))


if __name__ == "__main__":
    command = sys.argv[1]
    if command == "setup":
        setup(sys.argv[2], sys.argv[3])
    elif command == "objects":
        objects(*sys.argv[2:6])
    elif command == "clear":
        clear(*sys.argv[2:6])
    elif command == "table":
        table(*sys.argv[2:6])
    elif command == "items":
        items(*sys.argv[2:6])
